#pragma once
// An image passed on line by line, as a decoder delivers it, so that no step
// of the preparation needs the whole full-size image at once.

#include <cstdint>
#include <memory>

#include "imaging/image.h"

namespace quorilo {

// The lines of a stored image: `height` lines of `width` pixels, each pixel
// `channels` samples of `depth` bits (uint8_t or uint16_t in host order).
struct LineFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;
  int depth = 8;
};

// Receives the lines of an image in order, top to bottom.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(const uint8_t* samples) = 0;
};

// Receives finished pixels of an output image: `count` pixels, the first at
// (x, y) and each next one a step (dx, dy) further.
class PixelSink {
 public:
  virtual ~PixelSink() = default;
  virtual void pixels(const uint8_t* samples, uint32_t count, uint32_t x, uint32_t y, int dx, int dy) = 0;
};

// A sink that stores the pixels into `image` as they are (same channels and depth).
std::unique_ptr<PixelSink> image_writer(Image& image);

// Hands every row of `image` to `sink`.
void feed_lines(const Image& image, LineSink& sink);

inline LineFormat line_format(const Image& image) {
  return {image.width(), image.height(), image.channels(), image.depth()};
}

}  // namespace quorilo
