#pragma once
// Our baseline JFIF JPEG encoder: 4:4:4 YCbCr, the example quantisation
// tables scaled by quality, the typical Huffman tables, and the ICC profile
// carried in APP2 segments. Its output is fixed to the bit by these rules.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/image.h"
#include "runtime/result.h"

namespace quorilo {

// Profile bytes per APP2 segment, and the most segments a profile may take.
inline constexpr size_t kIccChunkBytes = 65519;
inline constexpr size_t kMaxIccChunks = 255;

// Encodes an 8-bit RGB image at `quality` (1 to 100). Fails with "ICC profile
// too large" when the profile needs more than 255 segments.
Result<std::vector<uint8_t>> encode_jpeg(const Image& rgb, int quality, std::span<const uint8_t> icc_profile);

}  // namespace quorilo
