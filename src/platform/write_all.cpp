/*
 * Loops on write until the whole buffer is out or a write fails; an interrupted write is simply
 * tried again.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_errors.h"

namespace quorilo {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    // A partial write drops only the bytes it took, and the rest go out on the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace quorilo
