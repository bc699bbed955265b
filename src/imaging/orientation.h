#pragma once
// Turning a decoded image upright by its EXIF orientation value.

#include <optional>

#include "imaging/image.h"

namespace quorilo {

// The image transformed for EXIF orientation 1 to 8 (width and height swap
// for 5 to 8); none when the memory for the result cannot be had.
std::optional<Image> apply_orientation(Image image, int orientation);

}  // namespace quorilo
