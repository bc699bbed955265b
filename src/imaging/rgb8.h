#pragma once
// The last step before encoding: 8-bit RGB, with any transparency flattened
// onto white.

#include <optional>

#include "imaging/image.h"

namespace quorilo {

// Grey is copied into R, G and B; a 16-bit sample v becomes (v + 128) / 257;
// with alpha a, each colour c becomes (c·a + 255·(255 − a)) / 255. None when
// the memory for the result cannot be had.
std::optional<Image> to_rgb8(Image image);

}  // namespace quorilo
