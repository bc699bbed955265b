#include "platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_errors.h"
#include "platform/safe_folders.h"

namespace quorilo {

void make_files_private(const std::filesystem::path& folder) {
  constexpr mode_t kGroupAndOther = 077;
  auto opened = open_own_folder(folder, MissingFolders::kFail);
  if (!opened) return;
  DIR* dir = ::fdopendir(opened->get());
  if (!dir) return;
  const int fd = opened->release();  // closed with the listing
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        !(info.st_mode & kGroupAndOther))
      continue;
    // Changed through a descriptor of the file itself, which needs no /proc
    // (a change by name that follows no link does). Should the name have
    // become a link since it was looked at, it is not opened; should it have
    // become a FIFO, the open does not wait for a writer.
    const FileDescriptor file(
        ::openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    ::fchmod(file.get(), opened.st_mode & 0700);
  }
  ::closedir(dir);
}

Status make_private_folder(const std::filesystem::path& folder) {
  auto opened = open_own_folder(folder, MissingFolders::kCreate);
  if (!opened) return opened.error();
  ::fchmod(opened->get(), 0700);
  return {};
}

void create_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

Result<FileDescriptor> open_private_file(const std::filesystem::path& file) {
  auto folder = open_own_folder(file.parent_path(), MissingFolders::kFail);
  if (!folder) return folder.error();
  FileDescriptor opened(
      ::openat(folder->get(), file.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (opened.get() < 0) return os_error(errno);
  return opened;
}

}  // namespace quorilo
