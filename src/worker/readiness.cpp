#include "worker/readiness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/photo_path.h"
#include "platform/file_errors.h"
#include "platform/path_text.h"

namespace quorilo {
namespace {

constexpr off_t kTailBytes = 65'536;
constexpr off_t kSmallestMarkedFile = 4;

enum class EndMarker { None, Jpeg, Png };

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

EndMarker end_marker_for(std::string_view path) {
  auto extension = path_extension(path);
  if (extension && ascii_lower(*extension) == "png") return EndMarker::Png;
  if (is_jpeg_path(path)) return EndMarker::Jpeg;
  return EndMarker::None;
}

bool contains(std::span<const uint8_t> bytes, std::string_view marker) {
  return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end(),
                     [](uint8_t b, char m) { return b == static_cast<uint8_t>(m); }) != bytes.end();
}

// A file descriptor closed when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Whether another program holds the file open for writing: a read lease is
// refused with EAGAIN exactly then. Other refusals (not our file, no leases
// on this file system, not a regular file) mean "not known to be in use".
bool writer_holds_open(const std::string& path) {
  OpenFile file(path);
  struct stat info {};
  if (!file.ok() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::fcntl(file.fd(), F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(file.fd(), F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

// The bytes from at most 64 KiB before the end to the end (further if the
// file grows meanwhile); none when any step fails or the file is too short.
std::optional<std::vector<uint8_t>> read_tail(const std::string& path) {
  OpenFile file(path);
  struct stat info {};
  if (!file.ok() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < kSmallestMarkedFile) return std::nullopt;
  const off_t length = std::min(info.st_size, kTailBytes);
  if (::lseek(file.fd(), -length, SEEK_END) < 0) return std::nullopt;
  std::vector<uint8_t> tail(static_cast<size_t>(length));
  size_t filled = 0;
  for (;;) {
    if (filled == tail.size()) tail.resize(tail.size() + static_cast<size_t>(kTailBytes));
    const ssize_t n = ::read(file.fd(), tail.data() + filled, tail.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  tail.resize(filled);
  return tail;
}

}  // namespace

bool is_jpeg_path(std::string_view path) {
  auto extension = path_extension(path);
  if (!extension) return false;
  const std::string lower = ascii_lower(*extension);
  return lower == "jpg" || lower == "jpeg";
}

bool tail_has_jpeg_end(std::span<const uint8_t> bytes) { return contains(bytes, "\xFF\xD9"); }
bool tail_has_png_end(std::span<const uint8_t> bytes) { return contains(bytes, "IEND"); }

FileReadiness check_file_ready(const std::string& text) {
  const auto bytes = path_bytes(text);
  if (!bytes) return FileReadiness::missing();
  const std::string& path = *bytes;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return FileReadiness::link();
  if (::stat(path.c_str(), &info) != 0) {
    auto reason = file_busy_reason(os_error(errno));
    return reason ? FileReadiness::unavailable(*reason) : FileReadiness::missing();
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (writer_holds_open(path)) return FileReadiness::unavailable(kStillOpenReason);

  const EndMarker marker = end_marker_for(path);
  if (marker == EndMarker::None) return FileReadiness::ready(size);
  auto tail = read_tail(path);
  if (!tail) return FileReadiness::incomplete();
  const bool ended = marker == EndMarker::Png ? tail_has_png_end(*tail) : tail_has_jpeg_end(*tail);
  return ended ? FileReadiness::ready(size) : FileReadiness::incomplete();
}

}  // namespace quorilo
