#include "imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quorilo {
namespace {

// ---- box ------------------------------------------------------------------

// Source block [start, end) of each target index along one axis. The bounds
// are computed in single precision; clamping keeps every block inside the
// image and non-empty even where single precision no longer holds integers.
std::vector<uint32_t> box_bounds(uint32_t source, uint32_t target) {
  const float r = static_cast<float>(source) / static_cast<float>(target);
  std::vector<uint32_t> bounds(size_t{target} + 1);
  for (uint32_t i = 1; i <= target; ++i) {
    const double edge = std::ceil(static_cast<float>(i) * r);
    // At least one sample per block, and room left for the blocks after it.
    const double lowest = bounds[i - 1] + 1.0;
    const double highest = static_cast<double>(source) - (target - i);
    bounds[i] = static_cast<uint32_t>(std::clamp(edge, lowest, highest));
  }
  return bounds;
}

template <class T>
void box_average(const Image& source, Image& out) {
  const int ch = source.channels();
  const auto xs = box_bounds(source.width(), out.width());
  const auto ys = box_bounds(source.height(), out.height());
  std::vector<uint64_t> sums(out.row_samples());
  for (uint32_t ty = 0; ty < out.height(); ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    for (uint32_t y = ys[ty]; y < ys[ty + 1]; ++y) {
      const T* row = source.samples<T>() + size_t{y} * source.row_samples();
      for (uint32_t tx = 0; tx < out.width(); ++tx) {
        uint64_t* sum = &sums[size_t{tx} * ch];
        for (size_t s = size_t{xs[tx]} * ch; s < size_t{xs[tx + 1]} * ch; s += ch)
          for (int c = 0; c < ch; ++c) sum[c] += row[s + c];
      }
    }
    T* dst = out.samples<T>() + size_t{ty} * out.row_samples();
    for (uint32_t tx = 0; tx < out.width(); ++tx) {
      const uint64_t n = uint64_t{xs[tx + 1] - xs[tx]} * (ys[ty + 1] - ys[ty]);
      for (int c = 0; c < ch; ++c) dst[size_t{tx} * ch + c] = static_cast<T>((sums[size_t{tx} * ch + c] + n / 2) / n);
    }
  }
}

// ---- Catmull-Rom ----------------------------------------------------------

// Each power of |x| is formed first and then multiplied by its coefficient;
// single precision makes the order part of the result.
float catmull_rom(float x) {
  const float a = std::fabs(x);
  float k = 0.0f;
  if (a < 1.0f) k = 9.0f * (a * a * a) - 15.0f * (a * a) + 6.0f;
  else if (a < 2.0f) k = -3.0f * (a * a * a) + 15.0f * (a * a) - 24.0f * a + 12.0f;
  return k / 6.0f;
}

// The normalised weights of every target index along one axis.
struct AxisTaps {
  std::vector<uint32_t> first;   // first source index of each target index
  std::vector<uint32_t> offset;  // where its weights start in `weights`
  std::vector<uint32_t> count;
  std::vector<float> weights;
};

AxisTaps axis_taps(uint32_t source, uint32_t target) {
  AxisTaps taps;
  const float r = static_cast<float>(source) / static_cast<float>(target);
  const float s = std::max(1.0f, r);
  const float support = 2.0f * s;
  for (uint32_t i = 0; i < target; ++i) {
    const float c = (static_cast<float>(i) + 0.5f) * r;
    const int64_t left = std::clamp<int64_t>(static_cast<int64_t>(std::floor(c - support)), 0, int64_t{source} - 1);
    const int64_t right = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(c + support)), left + 1, source);
    const size_t offset = taps.weights.size();
    float sum = 0.0f;
    for (int64_t j = left; j < right; ++j) {
      const float w = catmull_rom((static_cast<float>(j) + 0.5f - c) / s);
      taps.weights.push_back(w);
      sum += w;
    }
    for (size_t k = offset; k < taps.weights.size(); ++k) taps.weights[k] /= sum;
    taps.first.push_back(static_cast<uint32_t>(left));
    taps.offset.push_back(static_cast<uint32_t>(offset));
    taps.count.push_back(static_cast<uint32_t>(right - left));
  }
  return taps;
}

// acc[s] += row[s] · w over a whole row, in groups of eight that the compiler
// turns into vector instructions (no fused multiply-add: the order and the
// rounding of every step stay those of the plain loop).
template <class T>
void add_weighted_row(float* __restrict acc, const T* __restrict row, size_t n, float w) {
  size_t s = 0;
  for (; s + 8 <= n; s += 8)
    for (size_t k = 0; k < 8; ++k) acc[s + k] += static_cast<float>(row[s + k]) * w;
  for (; s < n; ++s) acc[s] += static_cast<float>(row[s]) * w;
}

template <class T>
void resample(const Image& source, Image& out) {
  const int ch = source.channels();
  const size_t in_row = source.row_samples();
  const AxisTaps vertical = axis_taps(source.height(), out.height());
  const AxisTaps horizontal = axis_taps(source.width(), out.width());
  const float largest = static_cast<float>(T(~T{0}));
  // One row of the vertical pass at a time: the horizontal pass consumes it at once.
  std::vector<float> between(in_row);
  for (uint32_t y = 0; y < out.height(); ++y) {
    std::fill(between.begin(), between.end(), 0.0f);
    for (uint32_t k = 0; k < vertical.count[y]; ++k) {
      const T* row = source.samples<T>() + size_t{vertical.first[y] + k} * in_row;
      add_weighted_row(between.data(), row, in_row, vertical.weights[vertical.offset[y] + k]);
    }
    T* dst = out.samples<T>() + size_t{y} * out.row_samples();
    for (uint32_t x = 0; x < out.width(); ++x) {
      const float* taps = &horizontal.weights[horizontal.offset[x]];
      const float* src = &between[size_t{horizontal.first[x]} * ch];
      for (int c = 0; c < ch; ++c) {
        float t = 0.0f;
        for (uint32_t k = 0; k < horizontal.count[x]; ++k) t += src[size_t{k} * ch + c] * taps[k];
        dst[size_t{x} * ch + c] = static_cast<T>(std::round(std::clamp(t, 0.0f, largest)));
      }
    }
  }
}

std::optional<Image> allocate_like(const Image& image, ImageSize size) {
  return Image::allocate(size.width, size.height, image.channels(), image.depth());
}

}  // namespace

ImageSize fit_within(uint32_t width, uint32_t height, uint32_t box) {
  const double t = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  auto side = [&](uint32_t length) { return static_cast<uint32_t>(std::max(1.0, std::round(length * t))); };
  return {side(width), side(height)};
}

std::optional<Image> box_shrink(const Image& image, ImageSize target) {
  auto out = allocate_like(image, target);
  if (out) with_sample_type(image, [&]<class T>() { box_average<T>(image, *out); });
  return out;
}

std::optional<Image> catmull_rom_resize(const Image& image, ImageSize target) {
  auto out = allocate_like(image, target);
  if (out) with_sample_type(image, [&]<class T>() { resample<T>(image, *out); });
  return out;
}

std::optional<Image> shrink_to_fit(Image image, uint32_t limit) {
  if (image.width() <= limit && image.height() <= limit) return image;
  if (image.width() > 3 * limit || image.height() > 3 * limit) {
    auto boxed = box_shrink(image, fit_within(image.width(), image.height(), 2 * limit));
    if (!boxed) return std::nullopt;
    image = std::move(*boxed);
  }
  // The cubic step's size comes from the box step's output, not the original.
  return catmull_rom_resize(image, fit_within(image.width(), image.height(), limit));
}

}  // namespace quorilo
