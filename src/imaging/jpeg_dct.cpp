#include "imaging/jpeg_dct.h"

#include <cstring>

namespace quorilo {
namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

// cos-based constants scaled by 2^13.
constexpr int32_t k0_298631336 = 2446;
constexpr int32_t k0_390180644 = 3196;
constexpr int32_t k0_541196100 = 4433;
constexpr int32_t k0_765366865 = 6270;
constexpr int32_t k0_899976223 = 7373;
constexpr int32_t k1_175875602 = 9633;
constexpr int32_t k1_501321110 = 12299;
constexpr int32_t k1_847759065 = 15137;
constexpr int32_t k1_961570560 = 16069;
constexpr int32_t k2_053119869 = 16819;
constexpr int32_t k2_562915447 = 20995;
constexpr int32_t k3_072711026 = 25172;

// Eight lanes of 32-bit integers: the same 1-D pass runs on eight rows (or
// columns) at once, each lane doing exactly the integer arithmetic of one.
typedef int32_t Lanes __attribute__((vector_size(32)));

Lanes descale(Lanes x, int n) { return (x + (int32_t{1} << (n - 1))) >> n; }

// One 1-D pass over the 8 values d[0..7] (each a vector of lanes). The even
// outputs 0 and 4 are shifted by `even_shift` (left when positive, rounded
// right when negative); the others are descaled by `odd_descale` bits.
void pass(Lanes* d, int even_shift, int odd_descale) {
  auto at = [&](int i) -> Lanes& { return d[i]; };
  const Lanes tmp0 = at(0) + at(7), tmp7 = at(0) - at(7);
  const Lanes tmp1 = at(1) + at(6), tmp6 = at(1) - at(6);
  const Lanes tmp2 = at(2) + at(5), tmp5 = at(2) - at(5);
  const Lanes tmp3 = at(3) + at(4), tmp4 = at(3) - at(4);

  const Lanes tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const Lanes tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  if (even_shift >= 0) {
    at(0) = (tmp10 + tmp11) * (int32_t{1} << even_shift);
    at(4) = (tmp10 - tmp11) * (int32_t{1} << even_shift);
  } else {
    at(0) = descale(tmp10 + tmp11, -even_shift);
    at(4) = descale(tmp10 - tmp11, -even_shift);
  }
  const Lanes z1 = (tmp12 + tmp13) * k0_541196100;
  at(2) = descale(z1 + tmp13 * k0_765366865, odd_descale);
  at(6) = descale(z1 - tmp12 * k1_847759065, odd_descale);

  const Lanes z5 = (tmp4 + tmp6 + tmp5 + tmp7) * k1_175875602;
  const Lanes a1 = (tmp4 + tmp7) * -k0_899976223;
  const Lanes a2 = (tmp5 + tmp6) * -k2_562915447;
  const Lanes a3 = (tmp4 + tmp6) * -k1_961570560 + z5;
  const Lanes a4 = (tmp5 + tmp7) * -k0_390180644 + z5;
  at(7) = descale(tmp4 * k0_298631336 + a1 + a3, odd_descale);
  at(5) = descale(tmp5 * k2_053119869 + a2 + a4, odd_descale);
  at(3) = descale(tmp6 * k3_072711026 + a2 + a3, odd_descale);
  at(1) = descale(tmp7 * k1_501321110 + a1 + a4, odd_descale);
}

}  // namespace

void forward_dct(const uint8_t* samples, size_t stride, int32_t out[64]) {
  // The row pass on all rows at once: lane y of columns[x] is sample (x, y).
  Lanes columns[8];
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) columns[x][y] = int32_t{samples[y * stride + x]} - 128;
  pass(columns, kPass1Bits, kConstBits - kPass1Bits);
  // The column pass on all columns at once: lane u of rows[y] is row y's output u.
  Lanes rows[8];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) rows[y][u] = columns[u][y];
  pass(rows, -kPass1Bits, kConstBits + kPass1Bits);
  std::memcpy(out, rows, sizeof rows);
}

}  // namespace quorilo
