#pragma once
// Folders that nobody but the user running the program (and root) can
// change. The environment that names the program's folders is not always
// the user's own: run under `su` or `sudo -E`, HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR still name another user's folders, where that user may
// have planted links. Whatever the program creates or changes, it does in a
// folder found this way, through descriptors, never through a name that
// another user could swap for a link.

#include <fcntl.h>

#include <filesystem>

#include "platform/file_descriptor.h"
#include "runtime/result.h"

namespace quorilo {

// How a folder that must not be a link is opened.
inline constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Checks that the folder open at `fd` belongs to this process's user and
// that nobody else may add, remove or rename names in it, by its modes or
// its ACL (folder_writers.h); `path` names it in the refusal.
Status check_own_folder(int fd, const std::filesystem::path& path);

enum class MissingFolders { kFail, kCreate };

// Opens the user's own folder at `path`, one name at a time from the root.
// Every folder on the way must belong to the user or to root and be one that
// nobody else may change (a sticky folder such as /tmp is passed through, as
// others may add names there but not take or rename ours), and every link on
// the way must belong to the user or to root; the folder itself must pass
// `check_own_folder`. With `kCreate`, missing folders are made 0700, once
// the whole way to the folder is known to pass. A refusal names the folder
// or link at fault, and so does a folder the user may not enter, a link too
// many or a file where a folder should be (with the operating system's text
// and, as the cause, its error); other failures are the operating system's
// error.
Result<FileDescriptor> open_own_folder(const std::filesystem::path& path, MissingFolders missing);

// Where `open_own_folder(path, kCreate)` would open the folder, every link
// on the way followed: a path without links. The way is checked as that
// checks it, and nothing is made.
Result<std::filesystem::path> own_folder_path(const std::filesystem::path& path);

}  // namespace quorilo
