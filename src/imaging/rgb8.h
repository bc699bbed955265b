#pragma once
// The last step before encoding: 8-bit RGB, with any transparency flattened
// onto white.

#include <memory>

#include "imaging/image.h"
#include "imaging/image_lines.h"

namespace quorilo {

// A sink that converts pixels of `channels` samples of `depth` bits into the
// 8-bit RGB image `rgb`: grey is copied into R, G and B; a 16-bit sample v
// becomes (v + 128) / 257; with alpha a, each colour c becomes
// (c·a + 255·(255 − a)) / 255.
std::unique_ptr<PixelSink> rgb8_writer(Image& rgb, int channels, int depth);

}  // namespace quorilo
