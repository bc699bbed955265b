#include "platform/file_in_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_errors.h"

namespace quorilo {

bool file_in_use(const std::string& path) {
  // O_NONBLOCK: a FIFO at the path must never block us.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    auto kind = file_error_kind(errno);
    return kind == FileErrorKind::InUse || kind == FileErrorKind::Locked;
  }
  bool in_use = false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A read lease is refused (EAGAIN) while anyone has the file open for
    // writing. EACCES (not our file) and EINVAL (no leases here) say nothing.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
    else
      in_use = errno == EAGAIN;
  }
  ::close(fd);
  return in_use;
}

}  // namespace quorilo
