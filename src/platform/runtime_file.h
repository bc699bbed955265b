#pragma once
// A file the program hands to other programs of the desktop (the tray host
// reads the tray's icon from a file) through the user's runtime folder. That
// folder is named by the environment, which is not always the user's own: run
// under `su` or `sudo -E`, it is another user's, who may have planted links
// there. So the file is written only into a folder of the program's own,
// inside a runtime folder that belongs to the user running the program, and
// never through a link.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quorilo {

// Writes `bytes` as `file_name` in the sub-folder `folder_name` of
// `runtime_folder` and answers the file's path. The runtime folder must be a
// directory (not a link) owned by this process's user and writable by nobody
// else; the sub-folder is made 0700 and must be such a directory as well. The
// file is written 0600 under a temporary name and renamed into place, which
// replaces whatever was there (a link included, never followed).
Result<std::filesystem::path> write_runtime_file(const std::filesystem::path& runtime_folder,
                                                 const std::string& folder_name, const std::string& file_name,
                                                 std::string_view bytes);

}  // namespace quorilo
