#include "imaging/original_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_errors.h"

namespace quorilo {

Result<std::unique_ptr<OriginalFile>> OriginalFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno);
  struct stat info {};
  int failure = ::fstat(fd, &info) != 0 ? errno : 0;
  if (!failure && !S_ISREG(info.st_mode)) failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  if (failure) {
    ::close(fd);
    return os_error(failure);
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<OriginalFile>(new OriginalFile(fd));
}

OriginalFile::~OriginalFile() { ::close(fd_); }

// Reads until `out` is full or the file ends: a file that grows while it is
// read is read to its end as it then stands, one that shrinks to its new end.
size_t OriginalFile::read(std::span<uint8_t> out) {
  size_t filled = 0;
  while (!failure_ && filled < out.size()) {
    const ssize_t n = ::read(fd_, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure_ = errno;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  hash_.update(out.first(filled));
  size_ += filled;
  return filled;
}

// A failure here only cuts the bytes short: the front-to-back reading is
// the one that tells a read error.
size_t OriginalFile::read_at(uint64_t offset, std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  return filled;
}

Result<OriginalDigest> OriginalFile::finish() {
  std::vector<uint8_t> rest(size_t{256} << 10);
  while (read(rest) == rest.size()) {
  }
  if (failure_) return os_error(failure_);
  return OriginalDigest{hash_.hex(), size_};
}

}  // namespace quorilo
