#pragma once
// Scaling a photo down while its stored lines stream in: a cheap box average
// for very large images, then a Catmull-Rom cubic resample, each reading the
// lines in the order the orientation gives, so that the full-size image is
// never held whole nor copied turned. Every channel (alpha and 16-bit ones
// included) is resampled on its own, alpha not premultiplied.

#include <cstdint>
#include <memory>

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

}  // namespace quorilo
