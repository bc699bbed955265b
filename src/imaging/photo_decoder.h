#pragma once
// A photo decoder opened on a file's bytes as they are read: the header is read on opening;
// the pixels are decoded only when asked, so that the caller can decide on
// the image's size (and take the big-photo lock) first, and are handed on
// row by row as they are decoded.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_lines.h"
#include "imaging/photo_input.h"
#include "runtime/result.h"

namespace quorilo {

class PhotoDecoder {
 public:
  virtual ~PhotoDecoder() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // The embedded ICC profile; empty when there is none or it cannot be read.
  virtual std::vector<uint8_t> icc_profile() = 0;
  // The decoded rows' samples: 8-bit grey or RGB for JPEG; grey, grey +
  // alpha, RGB or RGBA of 8 or 16 bits for PNG.
  virtual int channels() const = 0;
  virtual int depth() const = 0;
  // Decodes every row, top to bottom, handing each to `sink` when it is complete.
  virtual std::optional<DecodeError> decode(LineSink& sink) = 0;
};

// Open a decoder on the input (which must outlive it), reading the header
// and telling the input where it ends. A failure's message is the decoder's
// own text about the header.
Result<std::unique_ptr<PhotoDecoder>> open_jpeg_decoder(PhotoInput& input);
Result<std::unique_ptr<PhotoDecoder>> open_png_decoder(PhotoInput& input);

// Largest decoded JPEG, though it is never held whole: a few hundred bytes
// can claim 65,500 × 65,500 pixels that libjpeg decodes as grey once the
// data runs out, which would take minutes.
inline constexpr uint64_t kJpegDecodedLimit = uint64_t{2} << 30;

// Most memory libjpeg may take for a photo it cannot decode row by row
// (progressive and other multi-scan files keep every coefficient until the
// last scan); a header can claim 65,500 × 65,500 pixels in a few hundred bytes.
inline constexpr uint64_t kJpegWorkingMemoryLimit = uint64_t{512} << 20;

// Allocation limit of the PNG decoder, its pixel buffer included (counted
// in full even where the rows are handed on one by one).
inline constexpr uint64_t kPngAllocationLimit = uint64_t{512} << 20;

}  // namespace quorilo
