/*
 * Turns a JPEG or PNG input into an upright, size-limited JPEG preview. The format is sniffed from
 * the input's first bytes and the matching decoder opened. The decoder then streams rows through a
 * chain: the resizer turns them upright and scales them, and the 8-bit RGB writer fills a
 * preallocated image. That image is encoded with the photo's ICC profile. Each failure becomes a
 * full user-facing sentence.
 */
#include "imaging/preview_jpeg.h"

#include <string>
#include <string_view>

#include "imaging/exif_reader.h"
#include "imaging/jpeg_encode.h"
#include "imaging/orientation.h"
#include "imaging/photo_decoder.h"
#include "imaging/photo_format.h"
#include "imaging/resize.h"
#include "imaging/rgb8.h"

namespace quorilo {
namespace {

// Photos this big are prepared one at a time, which bounds the process's peak memory.
constexpr uint64_t kBigPhotoPixels = 50'000'000;

// Shared by two cases: a failed allocation of the output image and a decode failure flagged as
// over the limit.
constexpr const char* kTooLarge =
    "The photo is too large to prepare (too many pixels). Export it smaller, or upload it from the website.";

Error not_a_photo_error(std::string_view why) {
  return Error("The file couldn't be opened as a photo; it may be damaged or not really a JPEG or PNG (" +
               std::string(why) + ")");
}

Error decode_failure_error(const DecodeError& failure) {
  // A decoder's over-limit failure gets the same message as a failed allocation, not the decoder's
  // own text.
  if (failure.over_limit) return Error(kTooLarge);
  return Error("The photo couldn't be read; it may be damaged (" + failure.text + ")");
}

Result<std::unique_ptr<PhotoDecoder>> open_decoder(PhotoInput& input) {
  const auto format = detect_photo_format(input.first_bytes());
  if (!format) return not_a_photo_error("The image format could not be determined");
  if (*format != PhotoFormat::Jpeg && *format != PhotoFormat::Png)
    return not_a_photo_error("The image format " + std::string(photo_format_name(*format)) + " is not supported");
  auto decoder = *format == PhotoFormat::Jpeg ? open_jpeg_decoder(input) : open_png_decoder(input);
  if (!decoder) return not_a_photo_error(decoder.error().message());
  return decoder;
}

// Decodes the photo, turns it upright, scales it to `limit` and converts it
// to 8-bit RGB, row by row as the decoder delivers them. The ICC profile is
// returned through `icc`.
Result<Image> upright_preview(PhotoInput& input, uint32_t limit, std::unique_lock<std::mutex>& big_photo,
                              std::vector<uint8_t>& icc) {
  auto decoder = open_decoder(input);
  if (!decoder) return decoder.error();
  PhotoDecoder& photo = **decoder;
  // The dimensions are widened to 64 bits before multiplying: 70000 × 70000 would overflow 32
  // bits. For example, 8000 × 7000 = 56,000,000 pixels exceeds the threshold and takes the lock.
  // The lock belongs to the caller, so it stays held after this returns.
  if (!big_photo.owns_lock() && uint64_t{photo.width()} * photo.height() > kBigPhotoPixels) big_photo.lock();

  const std::optional<int> orientation = exif_orientation(input.exif());
  icc = photo.icc_profile();

  const LineFormat stored{photo.width(), photo.height(), photo.channels(), photo.depth()};
  // Without an EXIF orientation, 1 is used.
  const Layout layout = layout_for(orientation.value_or(1));
  // resized_size makes the same fit and box choices as the resizer, so the allocated image matches
  // what the resizer writes.
  const ImageSize size = resized_size(upright_size(stored.width, stored.height, layout), limit);
  auto rgb = Image::allocate(size.width, size.height, 3, 8);
  if (!rgb) return Error(kTooLarge);
  auto writer = rgb8_writer(*rgb, stored.channels, stored.depth);
  auto resizer = upright_resizer(stored, layout, limit, *writer);
  // The writer and resizer are locals, so they stay alive for the whole decode that pushes rows
  // through them.
  if (auto failure = photo.decode(*resizer)) return decode_failure_error(*failure);
  return std::move(*rgb);
}

}  // namespace

Result<std::vector<uint8_t>> preview_jpeg(PhotoInput& input, uint32_t limit, int quality,
                                          std::unique_lock<std::mutex>& big_photo) {
  std::vector<uint8_t> icc;
  auto rgb = upright_preview(input, limit, big_photo, icc);
  if (!rgb) return rgb.error();
  return encode_jpeg(*rgb, quality, icc);
}

}  // namespace quorilo
