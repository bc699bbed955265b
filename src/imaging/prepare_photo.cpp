#include "imaging/prepare_photo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "imaging/image.h"
#include "imaging/photo_path.h"
#include "imaging/photo_times.h"
#include "imaging/preview_jpeg.h"
#include "imaging/sha256.h"
#include "imaging/utf8_text.h"
#include "platform/file_errors.h"

namespace quorilo {
namespace {

// Photos this big are prepared one at a time, which bounds the process's peak memory.
constexpr int64_t kBigFileBytes = 41'943'040;

// Process-wide and never destroyed, so that no preparation can outlive it.
std::mutex& big_photo_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

Error read_error(const std::string& path, int errnum) {
  return os_error(errnum).wrap("couldn't read " + utf8_lossy(path));
}

// The file's bytes, read once: they serve decoding, the capture time and the hash.
struct FileBytes {
  LargeBuffer data;
  size_t size = 0;
  std::span<const uint8_t> span() const { return {data.get(), size}; }
};

Result<FileBytes> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return read_error(path, errno);
  struct stat info {};
  int failure = ::fstat(fd, &info) != 0 ? errno : 0;
  if (!failure && !S_ISREG(info.st_mode)) failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  // One byte more than the file holds, so that its end is seen without
  // growing (and so copying) the buffer; uninitialised, since the read fills it.
  FileBytes bytes;
  size_t capacity = failure ? 0 : static_cast<size_t>(info.st_size) + 1;
  if (!failure && !(bytes.data = allocate_large(capacity))) failure = ENOMEM;
  while (!failure) {
    if (bytes.size == capacity) {  // the file grew
      LargeBuffer larger = allocate_large(capacity + (size_t{64} << 10));
      if (!larger) {
        failure = ENOMEM;
        break;
      }
      std::memcpy(larger.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(larger);
      capacity += size_t{64} << 10;
    }
    const ssize_t n = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    bytes.size += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failure) return read_error(path, failure);
  return bytes;
}

std::string upload_file_name(const std::string& path) {
  auto stem = path_file_stem(path);
  return (stem ? utf8_lossy(*stem) : default_photo_stem()) + ".jpg";
}

}  // namespace

Result<PreparedPhoto> prepare_photo(const std::string& path, bool hd) {
  std::unique_lock<std::mutex> big_photo(big_photo_lock(), std::defer_lock);

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > kBigFileBytes) big_photo.lock();

  auto original = read_whole_file(path);
  if (!original) return original.error();
  const std::span<const uint8_t> bytes = original->span();

  auto jpeg = preview_jpeg(bytes, hd ? kHdSide : kPreviewSide, hd ? kHdQuality : kPreviewQuality, big_photo);
  if (!jpeg) return jpeg.error();

  PreparedPhoto prepared;
  prepared.jpeg = std::move(*jpeg);
  prepared.file_name = upload_file_name(path);
  prepared.taken_at = exif_taken_at(bytes);
  prepared.file_modified_at = file_modified_at(path);
  auto sha256 = sha256_hex(bytes);
  if (!sha256) return Error("couldn't compute the SHA-256 of " + utf8_lossy(path));
  prepared.original_sha256 = std::move(*sha256);
  prepared.original_size = bytes.size();
  return prepared;
}

}  // namespace quorilo
