#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/file_errors.h"

namespace quorilo {

namespace {

// Room kept after the file's bytes, so what a caller appends next (the end
// of a form) never makes the buffer of a large file move.
constexpr size_t kRoomAfter = 4096;
constexpr size_t kGrowth = 1 << 20;

}  // namespace

Status append_whole_file(const std::string& path, std::string& out) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return os_error(errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return os_error(errno);
  const size_t start = out.size();
  const size_t expected = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
  out.reserve(start + expected + kRoomAfter);
  // One spare byte tells the end of the file from a file that grew.
  out.resize(start + expected + 1);
  size_t filled = start;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() + kGrowth);
    ssize_t got = read(file.get(), out.data() + filled, out.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int err = errno;
      out.resize(start);
      return os_error(err);
    }
    if (got == 0) {
      out.resize(filled);
      return {};
    }
    filled += static_cast<size_t>(got);
  }
}

}  // namespace quorilo
