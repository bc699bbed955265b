#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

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

TEST(ShrinkToFit, SizesOfEachPath) {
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
    auto out = shrink_to_fit(make_image<uint8_t>(c.w, c.h, 1, random), 2048);
    ASSERT_TRUE(out);
    EXPECT_EQ((ImageSize{out->width(), out->height()}), c.expected) << c.w << "x" << c.h;
  }
}

TEST(BoxShrink, RoundedMeanOfEachBlock) {
  // 5 → 2 columns: r = 2.5, blocks [0, 3) and [3, 5); one row.
  auto image = Image::allocate(5, 1, 1, 8);
  const uint8_t row[] = {10, 20, 31, 100, 201};
  std::copy(std::begin(row), std::end(row), image->bytes());
  auto out = box_shrink(*image, {2, 1});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->bytes()[0], 20);   // 61 / 3 = 20.33
  EXPECT_EQ(out->bytes()[1], 151);  // 301 / 2 = 150.5, half rounds up
}

TEST(CatmullRom, MatchesTheRuleWrittenOutLiterally) {
  std::mt19937 random(2);
  struct Case {
    uint32_t w, h, tw, th;
    int channels;
  } cases[] = {{37, 23, 11, 7, 3}, {64, 9, 20, 3, 4}, {7, 50, 2, 13, 1}, {31, 31, 30, 30, 2}, {5, 3, 5, 1, 3}};
  for (const auto& c : cases) {
    Image in8 = make_image<uint8_t>(c.w, c.h, c.channels, random);
    auto out8 = catmull_rom_resize(in8, {c.tw, c.th});
    ASSERT_TRUE(out8);
    EXPECT_TRUE(std::equal(out8->samples<uint8_t>(), out8->samples<uint8_t>() + out8->row_samples() * c.th,
                           literal_resample<uint8_t>(in8, {c.tw, c.th}).begin()))
        << c.w << "x" << c.h;
    Image in16 = make_image<uint16_t>(c.w, c.h, c.channels, random);
    auto out16 = catmull_rom_resize(in16, {c.tw, c.th});
    ASSERT_TRUE(out16);
    EXPECT_TRUE(std::equal(out16->samples<uint16_t>(), out16->samples<uint16_t>() + out16->row_samples() * c.th,
                           literal_resample<uint16_t>(in16, {c.tw, c.th}).begin()))
        << c.w << "x" << c.h << " 16-bit";
  }
}

TEST(CatmullRom, FlatImageStaysFlat) {
  auto image = Image::allocate(301, 97, 4, 16);
  std::fill(image->samples<uint16_t>(), image->samples<uint16_t>() + image->row_samples() * 97, uint16_t{40000});
  auto out = catmull_rom_resize(*image, {100, 32});
  ASSERT_TRUE(out);
  for (size_t i = 0; i < out->row_samples() * out->height(); ++i) ASSERT_EQ(out->samples<uint16_t>()[i], 40000);
}

}  // namespace
}  // namespace quorilo
