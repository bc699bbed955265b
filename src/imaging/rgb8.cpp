#include "imaging/rgb8.h"

#include <cstddef>
#include <cstdint>

namespace quorilo {
namespace {

uint8_t to8(uint8_t v) { return v; }
uint8_t to8(uint16_t v) { return static_cast<uint8_t>((v + 128u) / 257u); }

uint8_t on_white(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255u * (255u - a)) / 255u); }

template <class T>
void convert(const Image& source, Image& out) {
  const int ch = source.channels();
  const bool grey = ch <= 2;
  const bool alpha = source.has_alpha();
  const size_t pixels = size_t{source.width()} * source.height();
  const T* in = source.samples<T>();
  uint8_t* dst = out.bytes();
  for (size_t i = 0; i < pixels; ++i, in += ch, dst += 3) {
    uint8_t r = to8(in[0]);
    uint8_t g = grey ? r : to8(in[1]);
    uint8_t b = grey ? r : to8(in[2]);
    if (alpha) {
      const uint8_t a = to8(in[ch - 1]);
      r = on_white(r, a), g = on_white(g, a), b = on_white(b, a);
    }
    dst[0] = r, dst[1] = g, dst[2] = b;
  }
}

}  // namespace

std::optional<Image> to_rgb8(Image image) {
  if (image.channels() == 3 && image.depth() == 8) return image;
  auto out = Image::allocate(image.width(), image.height(), 3, 8);
  if (!out) return std::nullopt;
  with_sample_type(image, [&]<class T>() { convert<T>(image, *out); });
  return out;
}

}  // namespace quorilo
