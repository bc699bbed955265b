#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "imaging/image_lines.h"
#include "imaging/orientation.h"
#include "imaging/resize.h"

namespace quorilo {
namespace {

template <class T>
Image make_image(uint32_t w, uint32_t h, int channels, std::mt19937& random) {
  auto image = Image::allocate(w, h, channels, sizeof(T) * 8);
  T* s = image->samples<T>();
  for (size_t i = 0; i < image->row_samples() * h; ++i) s[i] = static_cast<T>(random());
  return std::move(*image);
}

// The resampling rule written out as plainly as possible: weights computed
// for every sample, a whole vertical pass into floats, then a whole
// horizontal pass.
float kernel(float x) {
  float a = std::fabs(x);
  const float a2 = a * a, a3 = a2 * a;  // powers first, then the coefficients
  if (a < 1) return (9 * a3 - 15 * a2 + 6) / 6;
  if (a < 2) return (-3 * a3 + 15 * a2 - 24 * a + 12) / 6;
  return 0;
}

std::vector<std::pair<int64_t, std::vector<float>>> literal_taps(uint32_t src, uint32_t dst) {
  std::vector<std::pair<int64_t, std::vector<float>>> taps;
  float r = float(src) / float(dst), s = std::max(1.0f, r);
  for (uint32_t i = 0; i < dst; ++i) {
    float c = (float(i) + 0.5f) * r;
    int64_t left = std::clamp<int64_t>(int64_t(std::floor(c - 2 * s)), 0, src - 1);
    int64_t right = std::clamp<int64_t>(int64_t(std::ceil(c + 2 * s)), left + 1, src);
    std::vector<float> w;
    float sum = 0;
    for (int64_t j = left; j < right; ++j) w.push_back(kernel((float(j) + 0.5f - c) / s)), sum += w.back();
    for (auto& x : w) x /= sum;
    taps.push_back({left, w});
  }
  return taps;
}

template <class T>
std::vector<T> literal_resample(const Image& in, ImageSize to) {
  const int ch = in.channels();
  auto vt = literal_taps(in.height(), to.height), ht = literal_taps(in.width(), to.width);
  std::vector<float> mid(size_t{in.width()} * to.height * ch);
  for (uint32_t y = 0; y < to.height; ++y)
    for (uint32_t x = 0; x < in.width(); ++x)
      for (int c = 0; c < ch; ++c) {
        float t = 0;
        for (size_t k = 0; k < vt[y].second.size(); ++k)
          t += float(in.samples<T>()[((vt[y].first + k) * in.width() + x) * ch + c]) * vt[y].second[k];
        mid[(size_t{y} * in.width() + x) * ch + c] = t;
      }
  std::vector<T> out(size_t{to.width} * to.height * ch);
  const float top = float(T(~T{0}));
  for (uint32_t y = 0; y < to.height; ++y)
    for (uint32_t x = 0; x < to.width; ++x)
      for (int c = 0; c < ch; ++c) {
        float t = 0;
        for (size_t k = 0; k < ht[x].second.size(); ++k)
          t += mid[(size_t{y} * in.width() + ht[x].first + k) * ch + c] * ht[x].second[k];
        out[(size_t{y} * to.width + x) * ch + c] = T(std::round(std::clamp(t, 0.0f, top)));
      }
  return out;
}

TEST(FitWithin, LongerSideBecomesTheBox) {
  struct Case {
    uint32_t w, h, box;
    ImageSize expected;
  } cases[] = {
      {6000, 4000, 2048, {2048, 1365}}, {13000, 1000, 4096, {4096, 315}}, {4096, 315, 2048, {2048, 158}},
      {2049, 1536, 2048, {2048, 1535}}, {6145, 100, 4096, {4096, 67}},    {4096, 67, 2048, {2048, 34}},
      {4000, 3000, 2048, {2048, 1536}}, {100000, 1, 2048, {2048, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_within(c.w, c.h, c.box), c.expected) << c.w << "x" << c.h;
}

// The stored sample behind upright pixel (x, y) for EXIF orientation 1 to 8,
// from the transforms as they are named, independently of Layout.
template <class T>
Image literal_upright(const Image& stored, int orientation) {
  const uint32_t w = stored.width(), h = stored.height();
  const bool swap = orientation >= 5;
  auto out = Image::allocate(swap ? h : w, swap ? w : h, stored.channels(), stored.depth());
  for (uint32_t y = 0; y < out->height(); ++y)
    for (uint32_t x = 0; x < out->width(); ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                 // mirrored left to right
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;  // 180°
        case 4: sy = h - 1 - y; break;                 // mirrored top to bottom
        case 5: sx = y, sy = x; break;                 // transposed
        case 6: sx = y, sy = h - 1 - x; break;         // 90° clockwise
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // transverse
        case 8: sx = w - 1 - y, sy = x; break;         // 270° clockwise
      }
      for (int c = 0; c < stored.channels(); ++c)
        out->samples<T>()[(size_t{y} * out->width() + x) * out->channels() + c] =
            stored.samples<T>()[(size_t{sy} * w + sx) * stored.channels() + c];
    }
  return std::move(*out);
}

// Box averaging as the rule states it: with r = source / target in single
// precision, target index i takes the source indices ceil(i·r) to
// ceil((i + 1)·r) − 1; each sample is its block's mean rounded to nearest.
template <class T>
Image literal_box(const Image& in, ImageSize to) {
  auto bounds = [](uint32_t src, uint32_t dst) {
    const float r = float(src) / float(dst);
    std::vector<uint32_t> b;
    for (uint32_t i = 0; i <= dst; ++i) b.push_back(uint32_t(std::ceil(float(i) * r)));
    return b;
  };
  const auto bx = bounds(in.width(), to.width), by = bounds(in.height(), to.height);
  const int ch = in.channels();
  auto out = Image::allocate(to.width, to.height, ch, in.depth());
  for (uint32_t y = 0; y < to.height; ++y)
    for (uint32_t x = 0; x < to.width; ++x)
      for (int c = 0; c < ch; ++c) {
        uint64_t sum = 0, n = 0;
        for (uint32_t sy = by[y]; sy < by[y + 1]; ++sy)
          for (uint32_t sx = bx[x]; sx < bx[x + 1]; ++sx, ++n) sum += in.samples<T>()[(size_t{sy} * in.width() + sx) * ch + c];
        out->samples<T>()[(size_t{y} * to.width + x) * ch + c] = T((sum + n / 2) / n);
      }
  return std::move(*out);
}

// The whole resize step written out: upright first, the box step when a side
// exceeds 3·limit, then Catmull-Rom to fit the limit.
template <class T>
std::vector<T> literal_steps(const Image& stored, int orientation, uint32_t limit) {
  Image upright = literal_upright<T>(stored, orientation);
  const uint32_t w = upright.width(), h = upright.height();
  if (w <= limit && h <= limit) return {upright.samples<T>(), upright.samples<T>() + upright.row_samples() * h};
  if (w > 3 * limit || h > 3 * limit) upright = literal_box<T>(upright, fit_within(w, h, 2 * limit));
  return literal_resample<T>(upright, fit_within(upright.width(), upright.height(), limit));
}

// The stored image streamed through the resizer as a decoder would hand it
// its rows, for an orientation; each output pixel must be written exactly once.
class CountingWriter final : public PixelSink {
 public:
  explicit CountingWriter(Image& image) : image_(image), writer_(image_writer(image)),
                                          writes_(size_t{image.width()} * image.height()) {}
  void pixels(const uint8_t* samples, uint32_t count, uint32_t x, uint32_t y, int dx, int dy) override {
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t px = int64_t{x} + int64_t{dx} * i, py = int64_t{y} + int64_t{dy} * i;
      ASSERT_TRUE(px >= 0 && px < image_.width() && py >= 0 && py < image_.height()) << px << "," << py;
      ++writes_[size_t(py) * image_.width() + size_t(px)];
    }
    writer_->pixels(samples, count, x, y, dx, dy);
  }
  bool each_once() const { return std::all_of(writes_.begin(), writes_.end(), [](int n) { return n == 1; }); }

 private:
  Image& image_;
  std::unique_ptr<PixelSink> writer_;
  std::vector<int> writes_;
};

Image resized(const Image& stored, int orientation, uint32_t limit) {
  const Layout layout = layout_for(orientation);
  const ImageSize size = resized_size(upright_size(stored.width(), stored.height(), layout), limit);
  auto out = Image::allocate(size.width, size.height, stored.channels(), stored.depth());
  CountingWriter writer(*out);
  auto resizer = upright_resizer(line_format(stored), layout, limit, writer);
  feed_lines(stored, *resizer);
  EXPECT_TRUE(writer.each_once()) << stored.width() << "x" << stored.height() << " o" << orientation;
  return std::move(*out);
}

TEST(UprightResizer, SizesOfEachPath) {
  std::mt19937 random(1);
  struct Case {
    uint32_t w, h;
    ImageSize expected;
  } cases[] = {
      {2048, 1536, {2048, 1536}},  // fits: untouched
      {2049, 1536, {2048, 1535}},  // cubic only
      {6144, 100, {2048, 33}},     // 3·M exactly: cubic only
      {6145, 100, {2048, 34}},     // box to 4096 × 67, then cubic
      {13000, 1000, {2048, 158}},  // box to 4096 × 315, then cubic
  };
  for (const auto& c : cases) {
    const Image stored = make_image<uint8_t>(c.w, c.h, 1, random);
    const Image out = resized(stored, 1, 2048);
    EXPECT_EQ((ImageSize{out.width(), out.height()}), c.expected) << c.w << "x" << c.h;
    if (c.expected == ImageSize{c.w, c.h})
      EXPECT_TRUE(std::equal(stored.bytes(), stored.bytes() + stored.byte_size(), out.bytes())) << "changed";
  }
}

// Every path (placed only, cubic only, box then cubic), every orientation,
// 1 to 4 channels of 8 and 16 bits: the streamed steps give exactly what the
// steps written out literally give.
TEST(UprightResizer, MatchesTheStepsWrittenOutLiterally) {
  std::mt19937 random(2);
  struct Case {
    uint32_t w, h, limit;
    int channels;
  } cases[] = {
      {37, 23, 11, 3}, {64, 9, 20, 4}, {7, 50, 13, 1}, {31, 31, 30, 2}, {7, 3, 6, 3},  // cubic only
      {50, 29, 8, 3},  {61, 5, 9, 4},  {9, 70, 7, 2},  {25, 26, 4, 1},                 // box, then cubic
      {5, 3, 5, 3},                                                                   // placed only
  };
  for (const auto& c : cases)
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const Image in8 = make_image<uint8_t>(c.w, c.h, c.channels, random);
      const Image out8 = resized(in8, orientation, c.limit);
      EXPECT_TRUE(std::equal(out8.samples<uint8_t>(), out8.samples<uint8_t>() + out8.row_samples() * out8.height(),
                             literal_steps<uint8_t>(in8, orientation, c.limit).begin()))
          << c.w << "x" << c.h << " o" << orientation;
      const Image in16 = make_image<uint16_t>(c.w, c.h, c.channels, random);
      const Image out16 = resized(in16, orientation, c.limit);
      EXPECT_TRUE(std::equal(out16.samples<uint16_t>(), out16.samples<uint16_t>() + out16.row_samples() * out16.height(),
                             literal_steps<uint16_t>(in16, orientation, c.limit).begin()))
          << c.w << "x" << c.h << " o" << orientation << " 16-bit";
    }
}

TEST(UprightResizer, BoxMeansRoundHalvesUp) {
  // 5 → 2 columns: r = 2.5, blocks [0, 3) and [3, 5). A limit of 1 takes the
  // box step (5 > 3) to 2 × 1, then the cubic one to 1 × 1, whose two equal
  // weights average the two means: (20 + 151) / 2 = 85.5 → 86. With the
  // second mean 150.5 rounded down, it would be 85.
  auto image = Image::allocate(5, 1, 1, 8);
  const uint8_t row[] = {10, 20, 31, 100, 201};
  std::copy(std::begin(row), std::end(row), image->bytes());
  const Image out = resized(*image, 1, 1);
  ASSERT_EQ((ImageSize{out.width(), out.height()}), (ImageSize{1, 1}));
  EXPECT_EQ(out.bytes()[0], 86);
}

TEST(UprightResizer, FlatImageStaysFlat) {
  auto image = Image::allocate(301, 97, 4, 16);
  std::fill(image->samples<uint16_t>(), image->samples<uint16_t>() + image->row_samples() * 97, uint16_t{40000});
  for (int orientation : {1, 6}) {
    const Image out = resized(*image, orientation, 100);
    for (size_t i = 0; i < out.row_samples() * out.height(); ++i) ASSERT_EQ(out.samples<uint16_t>()[i], 40000);
  }
}

}  // namespace
}  // namespace quorilo
