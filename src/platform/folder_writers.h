#pragma once
// Who may add, remove or rename names in a folder: the mode's bits say it
// for the owning group and for everyone, and a POSIX access ACL may let
// named users and groups in besides, which the mode alone does not show.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "runtime/result.h"

namespace quorilo {

struct FolderWriters {
  bool everyone = false;
  // Named in the folder's ACL; the owner may be among them.
  std::vector<uid_t> users;
  // The owning group and the groups named in the ACL.
  std::vector<gid_t> groups;
};

// Those besides the owner that the folder `info` describes lets write in it.
// `fd` is the folder, open for reading or only to pass through (O_PATH); the
// ACL of a folder the user may only pass through is read by `path`, which
// must then name it without a link on the way. Fails with the operating
// system's error when the ACL cannot be read.
Result<FolderWriters> folder_writers(int fd, const std::filesystem::path& path, const struct stat& info);

}  // namespace quorilo
