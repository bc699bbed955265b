#include "imaging/orientation.h"

#include <algorithm>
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

// Copies pixel by pixel in square tiles, so that a quarter turn reads the
// source's rows from cache rather than walking whole columns.
template <class T, int Channels>
void remap(const Image& source, Image& out, const PixelMap& m) {
  constexpr int64_t kTile = 64;
  const int64_t w = source.width();
  const T* in = source.samples<T>();
  T* dst = out.samples<T>();
  // Along an output row the source moves by a fixed step.
  const int64_t step = (m.ax + m.ay * w) * Channels;
  for (int64_t ty = 0; ty < out.height(); ty += kTile)
    for (int64_t tx = 0; tx < out.width(); tx += kTile) {
      const int64_t y_end = std::min<int64_t>(ty + kTile, out.height());
      const int64_t x_end = std::min<int64_t>(tx + kTile, out.width());
      for (int64_t y = ty; y < y_end; ++y) {
        int64_t at = ((m.ay * tx + m.by * y + m.cy) * w + (m.ax * tx + m.bx * y + m.cx)) * Channels;
        T* row = dst + static_cast<size_t>(y) * out.row_samples();
        for (int64_t x = tx; x < x_end; ++x, at += step)
          for (int c = 0; c < Channels; ++c) row[x * Channels + c] = in[at + c];
      }
    }
}

template <class T>
void remap(const Image& source, Image& out, const PixelMap& m) {
  switch (source.channels()) {
    case 1: return remap<T, 1>(source, out, m);
    case 2: return remap<T, 2>(source, out, m);
    case 3: return remap<T, 3>(source, out, m);
    default: return remap<T, 4>(source, out, m);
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
