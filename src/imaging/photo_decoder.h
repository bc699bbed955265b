#pragma once
// A photo decoder opened on a file's bytes: the header is read on opening;
// the pixels are decoded only when asked, so that the caller can decide on
// the image's size (and take the big-photo lock) first.

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "imaging/image.h"
#include "runtime/result.h"

namespace quorilo {

class PhotoDecoder {
 public:
  virtual ~PhotoDecoder() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // The embedded ICC profile; empty when there is none or it cannot be read.
  virtual std::vector<uint8_t> icc_profile() = 0;
  // All pixels: 8-bit grey or RGB for JPEG; grey, grey + alpha, RGB or RGBA
  // of 8 or 16 bits for PNG.
  virtual std::variant<Image, DecodeError> decode() = 0;
};

// Open a decoder on the bytes (which must outlive it). A failure's message is
// the decoder's own text about the header.
Result<std::unique_ptr<PhotoDecoder>> open_jpeg_decoder(std::span<const uint8_t> bytes);
Result<std::unique_ptr<PhotoDecoder>> open_png_decoder(std::span<const uint8_t> bytes);

// Largest decoded JPEG pixel buffer; a header can claim 65,500 × 65,500
// pixels in a few hundred bytes, and allocating that would get the process killed.
inline constexpr uint64_t kJpegDecodedLimit = uint64_t{2} << 30;

// Allocation limit of the PNG decoder, its pixel buffer included.
inline constexpr uint64_t kPngAllocationLimit = uint64_t{512} << 20;

}  // namespace quorilo
