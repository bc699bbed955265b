/*
 * Stores pixel runs from a decoder into an Image at any position and direction (ImageWriter), and
 * hands a stored image's rows in order to a LineSink (feed_lines).
 */
#include "imaging/image_lines.h"

#include <cstring>

namespace quorilo {
namespace {

class ImageWriter final : public PixelSink {
 public:
  explicit ImageWriter(Image& image) : image_(image), pixel_bytes_(size_t(image.channels()) * (image.depth() / 8)) {}

  void pixels(const uint8_t* samples, uint32_t count, uint32_t x, uint32_t y, int dx, int dy) override {
    const size_t row_bytes = image_.row_samples() * (image_.depth() / 8);
    uint8_t* at = image_.bytes() + size_t{y} * row_bytes + size_t{x} * pixel_bytes_;
    // Bytes between successive pixels of the run: an 8-bit RGB image 100 pixels wide with dx 0, dy
    // 1 gives 300 and walks down a column; a negative dx or dy walks backwards.
    const ptrdiff_t step = ptrdiff_t{dy} * ptrdiff_t(row_bytes) + ptrdiff_t{dx} * ptrdiff_t(pixel_bytes_);
    for (uint32_t i = 0; i < count; ++i, samples += pixel_bytes_, at += step) std::memcpy(at, samples, pixel_bytes_);
  }

 private:
  Image& image_;
  size_t pixel_bytes_;
};

}  // namespace

std::unique_ptr<PixelSink> image_writer(Image& image) { return std::make_unique<ImageWriter>(image); }

void feed_lines(const Image& image, LineSink& sink) {
  const size_t row_bytes = image.row_samples() * (image.depth() / 8);
  for (uint32_t y = 0; y < image.height(); ++y) sink.line(image.bytes() + size_t{y} * row_bytes);
}

}  // namespace quorilo
