#include "imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorilo {
namespace {

// The stored lines' format of an upright image of `size` laid out as `layout`.
LineFormat stored_format(ImageSize size, Layout layout, int channels, int depth) {
  const ImageSize stored = upright_size(size.width, size.height, layout);  // the swap is its own inverse
  return {stored.width, stored.height, channels, depth};
}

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

// The same blocks in stored order: on a reversed axis, upright block t is
// stored block (target − 1 − t).
std::vector<uint32_t> stored_bounds(uint32_t source, uint32_t target, bool reversed) {
  std::vector<uint32_t> bounds = box_bounds(source, target);
  if (!reversed) return bounds;
  std::vector<uint32_t> mirrored(bounds.size());
  for (size_t j = 0; j <= target; ++j) mirrored[j] = source - bounds[target - j];
  return mirrored;
}

uint32_t largest_block(const std::vector<uint32_t>& bounds) {
  uint32_t largest = 0;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) largest = std::max(largest, bounds[i + 1] - bounds[i]);
  return largest;
}

// Sums each block of a stored line into the sums of the block row being
// filled, and hands on the rounded means when that block row is complete.
// Integer sums are exact, so the order in which the samples are added (and
// so the stored layout) does not change the result.
template <class T, class Sum>
class BoxStage final : public LineSink {
 public:
  BoxStage(const LineFormat& stored, std::vector<uint32_t> along, std::vector<uint32_t> across,
           std::unique_ptr<LineSink> next)
      : channels_(stored.channels), along_(std::move(along)), across_(std::move(across)), next_(std::move(next)),
        sums_((along_.size() - 1) * channels_), means_(sums_.size()) {}

  void line(const uint8_t* samples) override {
    const T* in = reinterpret_cast<const T*>(samples);
    switch (channels_) {
      case 1: add_line<1>(in); break;
      case 2: add_line<2>(in); break;
      case 3: add_line<3>(in); break;
      default: add_line<4>(in); break;
    }
    if (++line_ < across_[block_ + 1]) return;
    const uint64_t rows = across_[block_ + 1] - across_[block_];
    for (size_t i = 0; i + 1 < along_.size(); ++i) {
      const uint64_t n = uint64_t{along_[i + 1] - along_[i]} * rows;
      for (int c = 0; c < channels_; ++c) {
        const size_t at = i * channels_ + c;
        means_[at] = static_cast<T>((uint64_t{sums_[at]} + n / 2) / n);
      }
    }
    std::fill(sums_.begin(), sums_.end(), Sum{0});
    ++block_;
    next_->line(reinterpret_cast<const uint8_t*>(means_.data()));
  }

 private:
  template <int C>
  void add_line(const T* in) {
    Sum* sums = sums_.data();
    for (size_t i = 0; i + 1 < along_.size(); ++i, sums += C) {
      Sum block[C] = {};
      for (const T* p = in + size_t{along_[i]} * C; p < in + size_t{along_[i + 1]} * C; p += C)
        for (int c = 0; c < C; ++c) block[c] += p[c];
      for (int c = 0; c < C; ++c) sums[c] += block[c];
    }
  }

  int channels_;
  std::vector<uint32_t> along_, across_;  // stored-order block bounds
  std::unique_ptr<LineSink> next_;
  std::vector<Sum> sums_;
  std::vector<T> means_;
  uint32_t line_ = 0;
  size_t block_ = 0;
};

// A box step from the stored lines to an upright size of `target`; its
// output lines are in the same layout, for `next`.
template <class T>
std::unique_ptr<LineSink> box_stage(const LineFormat& stored, Layout layout, ImageSize target,
                                    std::unique_ptr<LineSink> next) {
  const ImageSize upright = upright_size(stored.width, stored.height, layout);
  const bool t = layout.transposed;
  auto along = stored_bounds(t ? upright.height : upright.width, t ? target.height : target.width, layout.along_reversed);
  auto across = stored_bounds(t ? upright.width : upright.height, t ? target.width : target.height, layout.across_reversed);
  // Narrow sums where no block can overflow them.
  const uint64_t largest_sum = uint64_t{largest_block(along)} * largest_block(across) * std::numeric_limits<T>::max();
  if (largest_sum <= std::numeric_limits<uint32_t>::max())
    return std::make_unique<BoxStage<T, uint32_t>>(stored, std::move(along), std::move(across), std::move(next));
  return std::make_unique<BoxStage<T, uint64_t>>(stored, std::move(along), std::move(across), std::move(next));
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

// One pixel's samples in single precision, one lane per channel (unused
// lanes stay 0). Lane-wise arithmetic is the same IEEE arithmetic as on one
// float, so a pixel is resampled in one vector operation per tap.
typedef float Px __attribute__((vector_size(16)));

// The normalised weights of every target index along one upright axis, each
// target with the same number of taps: a window narrower than the widest is
// widened with weights of 0, which leave every sum exactly as it was (a
// product with 0 is ±0, and adding ±0 changes at most the sign of a zero,
// which rounding to a sample never sees).
struct AxisTaps {
  std::vector<uint32_t> first;  // first source index of each target index
  std::vector<Px> weights;      // `width` weights per target index, each in every lane
  uint32_t width = 0;
  size_t targets() const { return first.size(); }
  const Px* of(size_t target) const { return &weights[target * width]; }
};

AxisTaps axis_taps(uint32_t source, uint32_t target) {
  struct Window {
    int64_t left, right;
    std::vector<float> weights;
  };
  std::vector<Window> windows;
  const float r = static_cast<float>(source) / static_cast<float>(target);
  const float s = std::max(1.0f, r);
  const float support = 2.0f * s;
  uint32_t widest = 0;
  for (uint32_t i = 0; i < target; ++i) {
    const float c = (static_cast<float>(i) + 0.5f) * r;
    const int64_t left = std::clamp<int64_t>(static_cast<int64_t>(std::floor(c - support)), 0, int64_t{source} - 1);
    const int64_t right = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(c + support)), left + 1, source);
    Window window{left, right, {}};
    float sum = 0.0f;
    for (int64_t j = left; j < right; ++j) {
      const float w = catmull_rom((static_cast<float>(j) + 0.5f - c) / s);
      window.weights.push_back(w);
      sum += w;
    }
    for (float& w : window.weights) w /= sum;
    widest = std::max(widest, static_cast<uint32_t>(right - left));
    windows.push_back(std::move(window));
  }
  AxisTaps taps;
  taps.width = widest;
  taps.weights.assign(size_t{target} * widest, Px{});
  for (uint32_t i = 0; i < target; ++i) {
    // Widened to the right where there is room, else to the left.
    const int64_t first = std::min<int64_t>(windows[i].left, int64_t{source} - widest);
    taps.first.push_back(static_cast<uint32_t>(first));
    Px* w = &taps.weights[i * size_t{widest} + (windows[i].left - first)];
    for (float weight : windows[i].weights) *w++ = Px{weight, weight, weight, weight};
  }
  return taps;
}

// One pixel as floats. Where four samples are left in the line, they are
// read as one word and the ones past the pixel masked off.
template <class T, int C>
[[gnu::always_inline]] inline Px pixel_floats(const T* in, bool near_end) {
  using Word = std::conditional_t<sizeof(T) == 1, uint32_t, uint64_t>;
  Word word = 0;
  if (C == 4 || !near_end) std::memcpy(&word, in, sizeof word);  // one load
  else std::memcpy(&word, in, C * sizeof(T));
  if (C < 4) word &= (Word{1} << (8 * sizeof(T) * C)) - 1;
#if defined(__SSE2__)
  // Widening the four samples in the vector unit spares four scalar conversions.
  const __m128i zero = _mm_setzero_si128();
  __m128i wide;
  if constexpr (sizeof(T) == 1) wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero);
  else wide = _mm_cvtsi64_si128(static_cast<long long>(word));
  return reinterpret_cast<Px>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(wide, zero)));
#else
  constexpr int kBits = 8 * sizeof(T);
  constexpr Word kMask = static_cast<T>(~T{0});
  return Px{float(word & kMask), float(word >> kBits & kMask), float(word >> 2 * kBits & kMask),
            float(word >> 3 * kBits & kMask)};
#endif
}

template <class T, int C>
void to_floats(const T* in, size_t n, bool reversed, Px* out) {
  Px* at = reversed ? out + n - 1 : out;
  const ptrdiff_t step = reversed ? -1 : 1;
  for (size_t i = 0; i < n; ++i, in += C, at += step) *at = pixel_floats<T, C>(in, (n - i) * C < 4);
}

template <class T>
void to_floats(const T* in, size_t n, int channels, bool reversed, Px* out) {
  switch (channels) {
    case 1: return to_floats<T, 1>(in, n, reversed, out);
    case 2: return to_floats<T, 2>(in, n, reversed, out);
    case 3: return to_floats<T, 3>(in, n, reversed, out);
    default: return to_floats<T, 4>(in, n, reversed, out);
  }
}

// out[i] = Σ_k w_k · in[first_i + k], summed in the order of k. No fused
// multiply-add: the order and the rounding of every step are part of the
// result. Four targets at a time, so that their sums advance side by side.
void resample_along(const Px* in, const AxisTaps& taps, Px* out) {
  const size_t n = taps.targets();
  const uint32_t width = taps.width;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Px *s0 = in + taps.first[i], *s1 = in + taps.first[i + 1], *s2 = in + taps.first[i + 2],
             *s3 = in + taps.first[i + 3];
    const Px* w = taps.of(i);
    Px a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (uint32_t k = 0; k < width; ++k) {
      a0 += s0[k] * w[k];
      a1 += s1[k] * w[width + k];
      a2 += s2[k] * w[2 * width + k];
      a3 += s3[k] * w[3 * width + k];
    }
    out[i] = a0, out[i + 1] = a1, out[i + 2] = a2, out[i + 3] = a3;
  }
  for (; i < n; ++i) {
    const Px* src = in + taps.first[i];
    const Px* w = taps.of(i);
    Px acc = {};
    for (uint32_t k = 0; k < width; ++k) acc += src[k] * w[k];
    out[i] = acc;
  }
}

// out[e] = Σ_k w_k · lines[k][e], summed in the order of k.
void resample_across(const Px* const* lines, const Px* w, uint32_t width, size_t n, Px* out) {
  size_t e = 0;
  for (; e + 2 <= n; e += 2) {
    Px a0 = {}, a1 = {};
    for (uint32_t k = 0; k < width; ++k) {
      a0 += lines[k][e] * w[k];
      a1 += lines[k][e + 1] * w[k];
    }
    out[e] = a0, out[e + 1] = a1;
  }
  for (; e < n; ++e) {
    Px acc = {};
    for (uint32_t k = 0; k < width; ++k) acc += lines[k][e] * w[k];
    out[e] = acc;
  }
}

typedef int32_t Ints __attribute__((vector_size(16)));

// Each lane clamped to the sample range (as std::clamp does) and rounded to
// nearest, halves away from zero (as std::round does), without a library
// call per sample: v − trunc(v) is exact.
template <class T>
Ints to_samples(Px v) {
  const Px zero = {}, largest = Px{} + static_cast<float>(std::numeric_limits<T>::max());
  const Px clamped = v < zero ? zero : (largest < v ? largest : v);
  const Ints whole = __builtin_convertvector(clamped, Ints);
  const Px rest = clamped - __builtin_convertvector(whole, Px);
  return whole - (rest >= Px{} + 0.5f);  // a true comparison is −1
}

// Catmull-Rom from the stored lines to an upright size: the vertical pass
// first, then the horizontal one, as on the upright image. Without a
// transposition the vertical pass runs across the stored lines: a window of
// lines is kept and each target row is made when its last line arrives.
// With one, the vertical pass runs along each stored line as it arrives, and
// each target column is made from a window of those results.
template <class T>
class CubicStage final : public LineSink {
 public:
  CubicStage(const LineFormat& stored, Layout layout, ImageSize target, PixelSink& out)
      : stored_(stored), layout_(layout), out_(out),
        across_(axis_taps(stored.height, layout.transposed ? target.width : target.height)),
        along_(axis_taps(stored.width, layout.transposed ? target.height : target.width)),
        slot_(layout.transposed ? along_.targets() : stored.width),
        ring_(size_t{across_.width} * slot_),
        window_(across_.width),
        line_floats_(layout.transposed ? stored.width : 0),
        sums_(slot_),
        row_(layout.transposed ? 0 : along_.targets()),
        samples_(along_.targets() * stored.channels * (layout.transposed ? kTile : 1)),
        next_(layout.across_reversed ? int64_t(across_.targets()) - 1 : 0) {}

  void line(const uint8_t* samples) override {
    const T* in = reinterpret_cast<const T*>(samples);
    const uint32_t upright = layout_.across_reversed ? stored_.height - 1 - arrived_ : arrived_;
    Px* slot = &ring_[size_t{upright % across_.width} * slot_];
    if (layout_.transposed) {
      to_floats(in, stored_.width, stored_.channels, layout_.along_reversed, line_floats_.data());
      resample_along(line_floats_.data(), along_, slot);
    } else {
      to_floats(in, stored_.width, stored_.channels, layout_.along_reversed, slot);
    }
    ++arrived_;
    while (ready()) {
      emit(static_cast<uint32_t>(next_));
      next_ += layout_.across_reversed ? -1 : 1;
    }
  }

 private:
  // Whether every line of the next target's window has arrived.
  bool ready() const {
    if (next_ < 0 || next_ >= int64_t(across_.targets())) return false;
    const uint32_t first = across_.first[next_];
    if (layout_.across_reversed) return first >= stored_.height - arrived_;
    return first + across_.width <= arrived_;
  }

  void emit(uint32_t target) {
    for (uint32_t k = 0; k < across_.width; ++k)
      window_[k] = &ring_[size_t{(across_.first[target] + k) % across_.width} * slot_];
    resample_across(window_.data(), across_.of(target), across_.width, slot_, sums_.data());
    const Px* done = sums_.data();
    if (!layout_.transposed) {
      resample_along(sums_.data(), along_, row_.data());
      done = row_.data();
    }
    const int ch = stored_.channels;
    const size_t n = along_.targets();
    if (!layout_.transposed) {
      for (size_t i = 0; i < n; ++i) {
        const Ints pixel = to_samples<T>(done[i]);
        for (int c = 0; c < ch; ++c) samples_[i * ch + c] = static_cast<T>(pixel[c]);
      }
      out_.pixels(reinterpret_cast<const uint8_t*>(samples_.data()), uint32_t(n), 0, target, 1, 0);
      return;
    }
    // Target columns are gathered into tiles of kTile columns and handed on
    // row by row, so that the output is written a few bytes at a time per row
    // rather than one pixel per row.
    const uint32_t j = target % kTile;
    for (size_t i = 0; i < n; ++i) {
      const Ints pixel = to_samples<T>(done[i]);
      for (int c = 0; c < ch; ++c) samples_[(i * kTile + j) * ch + c] = static_cast<T>(pixel[c]);
    }
    const uint32_t targets = uint32_t(across_.targets());
    const bool complete = layout_.across_reversed ? j == 0 : j == kTile - 1 || target == targets - 1;
    if (!complete) return;
    const uint32_t left = target - j;
    const uint32_t count = std::min(kTile, targets - left);
    for (size_t i = 0; i < n; ++i)
      out_.pixels(reinterpret_cast<const uint8_t*>(&samples_[i * kTile * ch]), count, left, uint32_t(i), 1, 0);
  }

  static constexpr uint32_t kTile = 16;

  LineFormat stored_;
  Layout layout_;
  PixelSink& out_;
  AxisTaps across_;  // upright axis across the stored lines
  AxisTaps along_;   // upright axis along a stored line
  size_t slot_;      // floats-pixels per kept line
  std::vector<Px> ring_;         // the last `across_.width` lines, by upright index
  std::vector<const Px*> window_;  // the lines of the target being made
  std::vector<Px> line_floats_;  // the arriving line (transposed only)
  std::vector<Px> sums_;         // the pass across the lines
  std::vector<Px> row_;          // the pass along (not transposed)
  std::vector<T> samples_;
  uint32_t arrived_ = 0;
  int64_t next_;  // the next target to make, in upright order
};

template <class T>
std::unique_ptr<LineSink> cubic_stage(const LineFormat& stored, Layout layout, ImageSize target, PixelSink& out) {
  return std::make_unique<CubicStage<T>>(stored, layout, target, out);
}

template <class T>
std::unique_ptr<LineSink> resizer(const LineFormat& stored, Layout layout, uint32_t limit, PixelSink& out) {
  const ImageSize upright = upright_size(stored.width, stored.height, layout);
  if (upright.width <= limit && upright.height <= limit) return upright_copier(stored, layout, out);
  if (upright.width <= 3 * limit && upright.height <= 3 * limit)
    return cubic_stage<T>(stored, layout, fit_within(upright.width, upright.height, limit), out);
  const ImageSize boxed = fit_within(upright.width, upright.height, 2 * limit);
  // The cubic step's size comes from the box step's output, not the original.
  auto cubic = cubic_stage<T>(stored_format(boxed, layout, stored.channels, stored.depth), layout,
                              fit_within(boxed.width, boxed.height, limit), out);
  return box_stage<T>(stored, layout, boxed, std::move(cubic));
}

}  // namespace

ImageSize fit_within(uint32_t width, uint32_t height, uint32_t box) {
  const double t = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  auto side = [&](uint32_t length) { return static_cast<uint32_t>(std::max(1.0, std::round(length * t))); };
  return {side(width), side(height)};
}

ImageSize resized_size(ImageSize upright, uint32_t limit) {
  if (upright.width <= limit && upright.height <= limit) return upright;
  if (upright.width > 3 * limit || upright.height > 3 * limit) upright = fit_within(upright.width, upright.height, 2 * limit);
  return fit_within(upright.width, upright.height, limit);
}

std::unique_ptr<LineSink> upright_resizer(const LineFormat& stored, Layout layout, uint32_t limit, PixelSink& out) {
  if (stored.depth == 16) return resizer<uint16_t>(stored, layout, limit, out);
  return resizer<uint8_t>(stored, layout, limit, out);
}

}  // namespace quorilo
