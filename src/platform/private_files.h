#pragma once
// The program's data is the user's alone: the local data folder holds the
// account, event names and photo paths, so it is 0700 and the files in it
// 0600 whatever the umask, and an install made with wider modes is tightened
// when it is opened. The folder is named by the environment, which may be
// another user's (`sudo -E`, `su` without "-"): it is used only where nobody
// but the user and root controls a folder on the way (safe_folders.h), and
// nothing is created or changed in it through a link.

#include <filesystem>

#include "platform/file_descriptor.h"
#include "runtime/result.h"

namespace quorilo {

// Opens the folder as `open_own_folder` does, creating it and any missing
// folder on the way as 0700, and makes it 0700 (best effort, since a file
// system without modes must not stop the program from starting). Fails with
// a sentence naming the folder that cannot be used safely, or with the
// operating system's error.
Status make_private_folder(const std::filesystem::path& folder);

// Takes group and other access from every regular file directly in the
// folder (an older build made them 0644; a queue copied in carries the modes
// it had), never through a link, and with or without /proc. Best effort,
// like the folder's own mode. Each file it tightens is opened and closed,
// and closing a file ends every POSIX lock the process holds on it, so it
// runs before the process opens the queue.
void make_files_private(const std::filesystem::path& folder);

// Creates the file, empty and 0600, when it does not exist; best effort: an
// existing file is left as it is, and whoever opens the file next reports
// what stopped its creation.
void create_private_file(const std::filesystem::path& file);

// Opens the file for reading and writing, creating it 0600 when missing, in
// a folder of the user's own (as `open_own_folder` finds it); a link at the
// file's name is refused, never followed.
Result<FileDescriptor> open_private_file(const std::filesystem::path& file);

}  // namespace quorilo
