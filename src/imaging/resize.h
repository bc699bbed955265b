#pragma once
// Scaling a photo down: a cheap box average for very large images, then a
// Catmull-Rom cubic resample. Every channel (alpha and 16-bit ones included)
// is resampled on its own, alpha not premultiplied.

#include <cstdint>
#include <optional>

#include "imaging/image.h"

namespace quorilo {

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size of a W × H image scaled to fit a `box` × `box` square: the longer
// side becomes `box`, the other keeps the aspect ratio (rounded, at least 1).
ImageSize fit_within(uint32_t width, uint32_t height, uint32_t box);

// Box averaging: each target sample is the rounded mean of its block of
// source samples. The target must not be larger than the source.
std::optional<Image> box_shrink(const Image& image, ImageSize target);

// Catmull-Rom resampling, vertical pass then horizontal pass.
std::optional<Image> catmull_rom_resize(const Image& image, ImageSize target);

// The whole resize step for a longest side of `limit`: nothing when the image
// fits, a box shrink to 2·limit first when a side exceeds 3·limit, then
// Catmull-Rom to fit `limit`. None when memory runs out.
std::optional<Image> shrink_to_fit(Image image, uint32_t limit);

}  // namespace quorilo
