#pragma once
// Scaling a photo down while its stored lines stream in: a cheap box average
// for very large images, then a Catmull-Rom cubic resample, each reading the
// lines in the order the orientation gives, so that the full-size image is
// never held whole nor copied turned. Every channel (alpha and 16-bit ones
// included) is resampled on its own, alpha not premultiplied.

#include <cstdint>
#include <memory>
#include <optional>

#include "imaging/image.h"
#include "imaging/image_lines.h"
#include "imaging/orientation.h"

namespace quorilo {

// The size of a W × H image scaled to fit a `box` × `box` square: the longer
// side becomes `box`, the other keeps the aspect ratio (rounded, at least 1).
ImageSize fit_within(uint32_t width, uint32_t height, uint32_t box);

// The size an upright image has after the resize step for a longest side of `limit`.
ImageSize resized_size(ImageSize upright, uint32_t limit);

// The whole resize step as a sink of the stored lines: the image is turned
// upright by `layout`; when it fits `limit` × `limit` it is only placed;
// otherwise, when a side exceeds 3·limit, it is first box-shrunk to fit
// 2·limit; then it is resampled with Catmull-Rom to fit `limit`. The
// finished pixels (of the stored channels and depth) go to `out`.
std::unique_ptr<LineSink> upright_resizer(const LineFormat& stored, Layout layout, uint32_t limit, PixelSink& out);

// The same steps on a whole image, as it stands. None when memory runs out.
// Box averaging: each target sample is the rounded mean of its block of
// source samples; the target must not be larger than the source.
std::optional<Image> box_shrink(const Image& image, ImageSize target);
// Catmull-Rom resampling, vertical pass then horizontal pass.
std::optional<Image> catmull_rom_resize(const Image& image, ImageSize target);
// The whole resize step (see upright_resizer).
std::optional<Image> shrink_to_fit(Image image, uint32_t limit);

}  // namespace quorilo
