#pragma once
// The forward DCT of the JPEG encoder: the accurate integer
// Loeffler–Ligtenberg–Moschytz algorithm with 13-bit constants.

#include <cstddef>
#include <cstdint>

namespace quorilo {

// DCT of one 8 × 8 block of 8-bit samples (rows `stride` bytes apart),
// level-shifted by 128. The outputs, in natural order, are 8 times the
// true coefficients.
void forward_dct(const uint8_t* samples, size_t stride, int32_t out[64]);

}  // namespace quorilo
