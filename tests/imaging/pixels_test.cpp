/*
 * Checks that each EXIF orientation value places a stored image upright with the right size and
 * sample order, and that the RGB8 writer turns grey, alpha and 16-bit pixels into 8-bit RGB.
 * upright sizes and allocates the output, wraps it in a writer, and pushes the stored lines
 * through an orientation copier into it, as a decoder would.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/image_lines.h"
#include "imaging/orientation.h"
#include "imaging/rgb8.h"

namespace quorilo {
namespace {

// A 3 × 2 grey image whose samples are 1..6, row by row:
//   1 2 3
//   4 5 6
Image asymmetric() {
  // Three wide, two high, one 8-bit channel: six distinct bytes, so every orientation gives its
  // own order.
  auto image = Image::allocate(3, 2, 1, 8);
  for (int i = 0; i < 6; ++i) image->bytes()[i] = static_cast<uint8_t>(i + 1);
  return std::move(*image);
}

// The stored image's lines, as a decoder hands them on, placed upright.
Image upright(const Image& stored, int orientation) {
  // The writer and copier both work on *out, so the image is moved out only after feed_lines has
  // run.
  const Layout layout = layout_for(orientation);
  const ImageSize size = upright_size(stored.width(), stored.height(), layout);
  auto out = Image::allocate(size.width, size.height, stored.channels(), stored.depth());
  auto writer = image_writer(*out);
  auto copier = upright_copier(line_format(stored), layout, *writer);
  feed_lines(stored, *copier);
  return std::move(*out);
}

TEST(Orientation, EveryExifValue) {
  struct Case {
    int value;
    uint32_t w, h;
    std::vector<uint8_t> rows;
  } cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 3, 2, {3, 2, 1, 6, 5, 4}},  // mirrored left to right
      {3, 3, 2, {6, 5, 4, 3, 2, 1}},  // 180°
      {4, 3, 2, {4, 5, 6, 1, 2, 3}},  // mirrored top to bottom
      {5, 2, 3, {1, 4, 2, 5, 3, 6}},  // transposed
      {6, 2, 3, {4, 1, 5, 2, 6, 3}},  // 90° clockwise
      {7, 2, 3, {6, 3, 5, 2, 4, 1}},  // transverse
      {8, 2, 3, {3, 6, 2, 5, 1, 4}},  // 270° clockwise
  };
  for (const auto& c : cases) {
    const Image out = upright(asymmetric(), c.value);
    EXPECT_EQ(out.width(), c.w) << c.value;
    EXPECT_EQ(out.height(), c.h) << c.value;
    // For values 5 to 8 width and height swap: value 6 reads stored column 0 bottom-up, so the
    // first upright row is 4 1.
    EXPECT_EQ(std::vector<uint8_t>(out.bytes(), out.bytes() + 6), c.rows) << c.value;
  }
}

TEST(Orientation, MultiChannelSixteenBitPixelsMoveWhole) {
  auto image = Image::allocate(2, 1, 4, 16);
  const uint16_t samples[] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(image->bytes(), samples, sizeof samples);
  // Value 6 turns 2 × 1 into 1 × 2, reading stored pixel 0 first, so a whole 8-byte pixel that
  // moved intact leaves 1 to 8 in order.
  const Image out = upright(*image, 6);
  ASSERT_EQ(out.width(), 1u);
  EXPECT_EQ(std::vector<uint16_t>(out.samples<uint16_t>(), out.samples<uint16_t>() + 8),
            (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

template <class T>
std::vector<uint8_t> rgb_of(int channels, std::vector<T> pixel) {
  auto out = Image::allocate(1, 1, 3, 8);
  // sizeof(T) * 8 is the sample depth passed on, 8 or 16.
  rgb8_writer(*out, channels, sizeof(T) * 8)->pixels(reinterpret_cast<const uint8_t*>(pixel.data()), 1, 0, 0, 1, 0);
  return {out->bytes(), out->bytes() + 3};
}

TEST(Rgb8Writer, SixteenBitRoundingGreyAndFlatteningOntoWhite) {
  using V = std::vector<uint8_t>;
  // The expected values match v / 257 rounded: 129 gives 1, 128 gives 0, and 32896 is exactly 128
  // × 257.
  EXPECT_EQ(rgb_of<uint16_t>(3, {65535, 129, 128}), (V{255, 1, 0}));
  EXPECT_EQ(rgb_of<uint16_t>(1, {32896}), (V{128, 128, 128}));
  EXPECT_EQ(rgb_of<uint8_t>(1, {77}), (V{77, 77, 77}));
  // Black at alpha 128 over white: 255 × (255 − 128) / 255 = 127; alpha 0 gives white and alpha
  // 255 the colour itself.
  EXPECT_EQ(rgb_of<uint8_t>(4, {0, 0, 0, 128}), (V{127, 127, 127}));
  EXPECT_EQ(rgb_of<uint8_t>(4, {10, 20, 30, 0}), (V{255, 255, 255}));
  EXPECT_EQ(rgb_of<uint8_t>(4, {10, 20, 30, 255}), (V{10, 20, 30}));
  EXPECT_EQ(rgb_of<uint8_t>(2, {0, 128}), (V{127, 127, 127}));
  EXPECT_EQ(rgb_of<uint16_t>(4, {0, 65535, 0, 32896}), (V{127, 255, 127}));
}

}  // namespace
}  // namespace quorilo
