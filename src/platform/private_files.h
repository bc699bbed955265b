#pragma once
// The program's data is the user's alone: the local data folder holds the
// account, event names and photo paths, so it is 0700 and the files in it
// 0600 whatever the umask, and an install made with wider modes is tightened
// when it is opened.

#include <filesystem>

#include "runtime/result.h"

namespace quorilo {

// Creates the folder as 0700 (missing parents as usual); an existing folder
// is made 0700 too, best effort.
Status make_private_folder(const std::filesystem::path& folder);

// Takes group and other access from every regular file directly in the
// folder (an older build made them 0644; a queue copied in carries the modes
// it had). Best effort, since a file system without modes must not stop the
// program from starting.
void make_files_private(const std::filesystem::path& folder);

// Creates the file, empty and 0600, when it does not exist; best effort: an
// existing file is left as it is, and whoever opens the file next reports
// what stopped its creation.
void create_private_file(const std::filesystem::path& file);

}  // namespace quorilo
