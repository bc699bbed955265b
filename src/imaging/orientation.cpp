#include "imaging/orientation.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quorilo {
namespace {

// Where output pixel (x, y) comes from: source x = ax·x + bx·y + cx and
// source y = ay·x + by·y + cy, for a W × H source.
struct PixelMap {
  int64_t ax, bx, cx, ay, by, cy;
};

PixelMap map_for(int orientation, int64_t w, int64_t h) {
  switch (orientation) {
    case 2: return {-1, 0, w - 1, 0, 1, 0};          // mirror left to right
    case 3: return {-1, 0, w - 1, 0, -1, h - 1};     // rotate 180°
    case 4: return {1, 0, 0, 0, -1, h - 1};          // mirror top to bottom
    case 5: return {0, 1, 0, 1, 0, 0};               // 90° clockwise, then mirrored: transpose
    case 6: return {0, 1, 0, -1, 0, h - 1};          // 90° clockwise
    case 7: return {0, -1, w - 1, -1, 0, h - 1};     // 270° clockwise, then mirrored: transverse
    case 8: return {0, -1, w - 1, 1, 0, 0};          // 270° clockwise
    default: return {1, 0, 0, 0, 1, 0};
  }
}

template <class T>
void remap(const Image& source, Image& out, const PixelMap& m) {
  const int ch = source.channels();
  const int64_t w = source.width();
  const T* in = source.samples<T>();
  T* dst = out.samples<T>();
  // Along an output row the source moves by a fixed step.
  const int64_t step = (m.ax + m.ay * w) * ch;
  for (int64_t y = 0; y < out.height(); ++y) {
    int64_t at = ((m.cy + m.by * y) * w + (m.cx + m.bx * y)) * ch;
    T* row = dst + static_cast<size_t>(y) * out.row_samples();
    for (int64_t x = 0; x < out.width(); ++x, at += step)
      for (int c = 0; c < ch; ++c) row[x * ch + c] = in[at + c];
  }
}

}  // namespace

std::optional<Image> apply_orientation(Image image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const bool swaps = orientation >= 5;
  auto out = Image::allocate(swaps ? image.height() : image.width(), swaps ? image.width() : image.height(),
                             image.channels(), image.depth());
  if (!out) return std::nullopt;
  const PixelMap map = map_for(orientation, image.width(), image.height());
  with_sample_type(image, [&]<class T>() { remap<T>(image, *out, map); });
  return out;
}

}  // namespace quorilo
