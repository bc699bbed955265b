#include "imaging/prepare_photo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "imaging/exif_reader.h"
#include "imaging/jpeg_encode.h"
#include "imaging/orientation.h"
#include "imaging/photo_decoder.h"
#include "imaging/photo_format.h"
#include "imaging/photo_path.h"
#include "imaging/photo_times.h"
#include "imaging/resize.h"
#include "imaging/rgb8.h"
#include "imaging/sha256.h"
#include "imaging/utf8_text.h"
#include "platform/file_errors.h"

namespace quorilo {
namespace {

// Photos this big are prepared one at a time, which bounds the process's peak memory.
constexpr int64_t kBigFileBytes = 41'943'040;
constexpr uint64_t kBigPhotoPixels = 50'000'000;

constexpr const char* kTooLarge =
    "The photo is too large to prepare (too many pixels). Export it smaller, or upload it from the website.";

// Process-wide and never destroyed, so that no preparation can outlive it.
std::mutex& big_photo_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

Error not_a_photo_error(std::string_view why) {
  return Error("The file couldn't be opened as a photo; it may be damaged or not really a JPEG or PNG (" +
               std::string(why) + ")");
}

Error decode_failure_error(const DecodeError& failure) {
  if (failure.over_limit) return Error(kTooLarge);
  return Error("The photo couldn't be read; it may be damaged (" + failure.text + ")");
}

Error read_error(const std::string& path, int errnum) {
  return os_error(errnum).wrap("couldn't read " + utf8_lossy(path));
}

Result<std::vector<uint8_t>> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return read_error(path, errno);
  struct stat info {};
  int failure = ::fstat(fd, &info) != 0 ? errno : 0;
  if (!failure && !S_ISREG(info.st_mode)) failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  std::vector<uint8_t> bytes;
  if (!failure) bytes.resize(static_cast<size_t>(info.st_size));
  size_t filled = 0;
  while (!failure) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + (size_t{64} << 10));  // the file grew
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failure) return read_error(path, failure);
  bytes.resize(filled);
  return bytes;
}

Result<std::unique_ptr<PhotoDecoder>> open_decoder(std::span<const uint8_t> bytes) {
  const auto format = detect_photo_format(bytes);
  if (!format) return not_a_photo_error("The image format could not be determined");
  if (*format != PhotoFormat::Jpeg && *format != PhotoFormat::Png)
    return not_a_photo_error("The image format " + std::string(photo_format_name(*format)) + " is not supported");
  auto decoder = *format == PhotoFormat::Jpeg ? open_jpeg_decoder(bytes) : open_png_decoder(bytes);
  if (!decoder) return not_a_photo_error(decoder.error().message());
  return decoder;
}

// Decodes the photo, turns it upright, scales it to `limit` and converts it
// to 8-bit RGB; takes the big-photo lock before decoding a photo of many
// pixels. The ICC profile is returned through `icc`.
Result<Image> upright_preview(std::span<const uint8_t> bytes, uint32_t limit, std::unique_lock<std::mutex>& big_photo,
                              std::vector<uint8_t>& icc) {
  auto decoder = open_decoder(bytes);
  if (!decoder) return decoder.error();
  PhotoDecoder& photo = **decoder;
  if (!big_photo.owns_lock() && uint64_t{photo.width()} * photo.height() > kBigPhotoPixels) big_photo.lock();

  std::optional<int> orientation;
  if (auto exif = find_exif_block(bytes)) orientation = exif_orientation(*exif);
  icc = photo.icc_profile();

  auto decoded = photo.decode();
  if (auto* failure = std::get_if<DecodeError>(&decoded)) return decode_failure_error(*failure);
  std::optional<Image> image = std::move(std::get<Image>(decoded));
  if (orientation) image = apply_orientation(std::move(*image), *orientation);
  if (image) image = shrink_to_fit(std::move(*image), limit);
  if (image) image = to_rgb8(std::move(*image));
  if (!image) return Error(kTooLarge);
  return std::move(*image);
}

std::string upload_file_name(const std::string& path) {
  auto stem = path_file_stem(path);
  return (stem ? utf8_lossy(*stem) : default_photo_stem()) + ".jpg";
}

}  // namespace

Result<PreparedPhoto> prepare_photo(const std::string& path, bool hd) {
  const uint32_t limit = hd ? kHdSide : kPreviewSide;
  std::unique_lock<std::mutex> big_photo(big_photo_lock(), std::defer_lock);

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > kBigFileBytes) big_photo.lock();

  auto original = read_whole_file(path);
  if (!original) return original.error();
  const std::span<const uint8_t> bytes = *original;

  std::vector<uint8_t> icc;
  auto rgb = upright_preview(bytes, limit, big_photo, icc);
  if (!rgb) return rgb.error();
  auto jpeg = encode_jpeg(*rgb, hd ? kHdQuality : kPreviewQuality, icc);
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
