/*
 * Converts resampled pixels of 1 to 4 channels, 8- or 16-bit, into an 8-bit RGB image. The public
 * factory chooses a writer specialised on sample type and channel count. Each call writes a run of
 * pixels starting at (x, y) and stepping by (dx, dy).
 */
#include "imaging/rgb8.h"

#include <cstddef>
#include <cstdint>

namespace quorilo {
namespace {

uint8_t to8(uint8_t v) { return v; }
// Rounds to nearest: 65535 gives 255, and 32768 gives 32896 / 257 = 128.
uint8_t to8(uint16_t v) { return static_cast<uint8_t>((v + 128u) / 257u); }

// Truncates: c = 100, a = 128 gives (12800 + 32385) / 255 = 177. A value of a = 0 gives white, and
// a = 255 keeps c.
uint8_t on_white(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255u * (255u - a)) / 255u); }

template <class T, int C>
class Rgb8Writer final : public PixelSink {
 public:
  explicit Rgb8Writer(Image& rgb) : rgb_(rgb) {}

  void pixels(const uint8_t* samples, uint32_t count, uint32_t x, uint32_t y, int dx, int dy) override {
    const T* in = reinterpret_cast<const T*>(samples);
    uint8_t* out = rgb_.bytes() + size_t{y} * rgb_.row_samples() + size_t{x} * 3;
    // The step is in bytes: dy rows plus dx pixels of 3 bytes each.
    const ptrdiff_t step = ptrdiff_t{dy} * ptrdiff_t(rgb_.row_samples()) + ptrdiff_t{dx} * 3;
    for (uint32_t i = 0; i < count; ++i, in += C, out += step) {
      uint8_t r = to8(in[0]);
      uint8_t g = C <= 2 ? r : to8(in[1]);
      uint8_t b = C <= 2 ? r : to8(in[2]);
      if constexpr (C == 2 || C == 4) {
        // Alpha is the last sample. It is brought to 8 bits first, so 8- and 16-bit input flatten
        // by the same formula.
        const uint8_t a = to8(in[C - 1]);
        r = on_white(r, a), g = on_white(g, a), b = on_white(b, a);
      }
      out[0] = r, out[1] = g, out[2] = b;
    }
  }

 private:
  Image& rgb_;
};

template <class T>
std::unique_ptr<PixelSink> writer_for(Image& rgb, int channels) {
  switch (channels) {
    case 1: return std::make_unique<Rgb8Writer<T, 1>>(rgb);
    case 2: return std::make_unique<Rgb8Writer<T, 2>>(rgb);
    case 3: return std::make_unique<Rgb8Writer<T, 3>>(rgb);
    // Any channel count other than 1 to 3 is written as four-channel.
    default: return std::make_unique<Rgb8Writer<T, 4>>(rgb);
  }
}

}  // namespace

std::unique_ptr<PixelSink> rgb8_writer(Image& rgb, int channels, int depth) {
  // Any depth other than 16 is read as 8-bit.
  if (depth == 16) return writer_for<uint16_t>(rgb, channels);
  return writer_for<uint8_t>(rgb, channels);
}

}  // namespace quorilo
