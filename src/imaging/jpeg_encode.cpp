/*
 * Turns an 8-bit RGB image into one baseline JPEG byte stream held in an Output buffer.
 * write_headers first writes every segment up to the scan header: JFIF, the ICC profile in chunks,
 * the frame size, both quantisation tables and all four Huffman tables. encode_jpeg then walks the
 * image eight rows at a time. PlaneStrip converts each strip to padded Y, Cb and Cr planes, and
 * each 8×8 region is coded as a Y, a Cb and a Cr block, in that order, by three BlockCoders that
 * share Output's bit accumulator. Each coder keeps its own DC predictor, so blocks must arrive in
 * scan order, and flush_bits must run before the closing marker.
 */
#include "imaging/jpeg_encode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "imaging/jpeg_dct.h"

namespace quorilo {
namespace {

// Reserving 1 MiB (1,048,576 bytes) up front means the vector does not reallocate until the output
// grows past that size.
constexpr size_t kInitialCapacity = size_t{1} << 20;

// Entry k is the row-major index of the k-th coefficient in zigzag order. For example, kZigzag[2]
// = 8 is row 1, column 0.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// T.81 Annex K.1 and K.2, row by row.
constexpr uint8_t kLuminanceTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceTable[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// T.81 Annex K.3 to K.6: code counts per length 1..16, then the symbols.
struct HuffmanSpec {
  // build_codes reads one symbol per counted code, so the counts must add up to the symbol count.
  // For kLumaDc, 1 + 5 + 1·6 = 12.
  uint8_t counts[16];
  std::basic_string_view<uint8_t> symbols;
};

constexpr uint8_t kLumaDcSymbols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumaAcSymbols[] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChromaAcSymbols[] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr HuffmanSpec kLumaDc{{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {kLumaDcSymbols, 12}};
// The AC counts also add up to the 162 symbols: 2+1+3+3+2+4+3+5+5+4+4+0+0+1+125 = 162.
constexpr HuffmanSpec kLumaAc{{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, {kLumaAcSymbols, 162}};
// The chroma DC table reuses the twelve luma DC symbols and differs only in code lengths: 3 + 9·1
// = 12 codes.
constexpr HuffmanSpec kChromaDc{{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {kLumaDcSymbols, 12}};
constexpr HuffmanSpec kChromaAc{{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, {kChromaAcSymbols, 162}};

// Code and length of every symbol (T.81 Annex C).
struct HuffmanCodes {
  // Both arrays are indexed by symbol. A symbol absent from the spec keeps length 0, and bits()
  // writes nothing for a count of 0.
  uint16_t code[256] = {};
  uint8_t length[256] = {};
};

// The codes are canonical: codes of one length are consecutive, and the next code is doubled
// before each longer length, even when a length has no codes. For kLumaDc, length 2 gives symbol 0
// the code 00 and length 3 gives symbols 1..5 the codes 010..110. After 7 is doubled to 14, symbol
// 6 gets 1110.
HuffmanCodes build_codes(const HuffmanSpec& spec) {
  HuffmanCodes codes;
  uint16_t code = 0;
  size_t k = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    for (int i = 0; i < spec.counts[bits - 1]; ++i, ++k, ++code) {
      codes.code[spec.symbols[k]] = code;
      codes.length[spec.symbols[k]] = static_cast<uint8_t>(bits);
    }
    code = static_cast<uint16_t>(code << 1);
  }
  return codes;
}

using QuantTable = std::array<uint8_t, 64>;

// With scale = 200 − 2·quality, quality 50 keeps the table, 75 halves it (16 → (800+50)/100 = 8)
// and 100 clamps every entry to 1. The +50 rounds to nearest, and the clamp keeps each entry
// within 1..255.
QuantTable scaled_table(const uint8_t (&base)[64], int quality) {
  const int scale = 200 - 2 * quality;
  QuantTable table;
  for (int i = 0; i < 64; ++i) table[i] = static_cast<uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
  return table;
}

// Byte-level writes (marker, segment) must not come while bits are pending. Headers are therefore
// written before any bits, and flush_bits comes before the end marker.
class Output {
 public:
  Output() { bytes_.reserve(kInitialCapacity); }

  void byte(uint8_t b) { bytes_.push_back(b); }
  // Only the low 16 bits are written, high byte first.
  void u16(size_t v) { byte(static_cast<uint8_t>(v >> 8)), byte(static_cast<uint8_t>(v)); }
  void append(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  void marker(uint8_t code) { byte(0xFF), byte(code); }
  // A segment: marker, a length that counts itself, then the payload.
  void segment(uint8_t code, std::span<const uint8_t> payload) {
    marker(code);
    // The length counts its own two bytes. A 12-byte ICC id, two index bytes and 65519 profile
    // bytes give 65533 + 2 = 65535, the largest length that fits.
    u16(payload.size() + 2);
    append(payload);
  }

  // Entropy-coded bits, most significant first, with 0xFF stuffed by 0x00.
  // Bits gather in a 64-bit word and leave four bytes at a time.
  void bits(uint32_t value, int count) {
    // Bits above `count` in `value` are masked off. Stale bits above pending_ stay in acc_ but are
    // dropped by the 32-bit cast below.
    acc_ = (acc_ << count) | (value & ((uint32_t{1} << count) - 1));
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      const auto word = static_cast<uint32_t>(acc_ >> pending_);
      // A byte's top bit is set and cleared by adding 1 only if that byte is 0xFF or a carry
      // reached it from a 0xFF below. For example, 0x12FF3456 + 0x01010101 = 0x14003557, which
      // clears the second byte's top bit.
      if ((word & 0x80808080u & ~(word + 0x01010101u)) == 0) {  // no 0xFF byte among the four
        const size_t at = bytes_.size();
        bytes_.resize(at + 4);
        bytes_[at] = uint8_t(word >> 24), bytes_[at + 1] = uint8_t(word >> 16);
        bytes_[at + 2] = uint8_t(word >> 8), bytes_[at + 3] = uint8_t(word);
      } else {
        // Slow path: each byte passes through stuffed_byte, so any 0xFF is followed by 0x00.
        for (int shift = 24; shift >= 0; shift -= 8) stuffed_byte(uint8_t(word >> shift));
      }
    }
  }
  // Writes what is pending, the last byte filled with 1-bits.
  void flush_bits() {
    if (pending_ % 8 != 0) {
      const int fill = 8 - pending_ % 8;
      // Example: 13 pending bits get 3 one-bits, making 16, and leave as two bytes. pending_ ends
      // at 0.
      acc_ = (acc_ << fill) | ((uint64_t{1} << fill) - 1);
      pending_ += fill;
    }
    for (; pending_ > 0; pending_ -= 8) stuffed_byte(static_cast<uint8_t>(acc_ >> (pending_ - 8)));
  }

  // Moves the bytes out, which leaves this Output empty.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  void stuffed_byte(uint8_t b) {
    byte(b);
    if (b == 0xFF) byte(0x00);
  }

  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  // Count of bits at the low end of acc_ not yet written. It is below 32 between calls.
  int pending_ = 0;
};

// The payload is the class-and-slot byte, the 16 counts and then the symbols, so its size is 17 +
// symbol count.
void write_huffman_table(Output& out, uint8_t class_and_id, const HuffmanSpec& spec) {
  std::vector<uint8_t> payload{class_and_id};
  payload.insert(payload.end(), std::begin(spec.counts), std::end(spec.counts));
  payload.insert(payload.end(), spec.symbols.begin(), spec.symbols.end());
  out.segment(0xC4, payload);
}

void write_quant_table(Output& out, uint8_t id, const QuantTable& table) {
  std::vector<uint8_t> payload{id};
  // The tables are kept row-major but written in zigzag order, 64 bytes after the id.
  for (uint8_t natural : kZigzag) payload.push_back(table[natural]);
  out.segment(0xDB, payload);
}

void write_headers(Output& out, const Image& rgb, std::span<const uint8_t> icc, const QuantTable& luma,
                   const QuantTable& chroma) {
  out.marker(0xD8);
  static constexpr uint8_t kJfif[] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
  out.segment(0xE0, kJfif);
  // This is a ceiling division. A 70,000-byte profile gives 2 chunks (65519 and 4481 bytes), and
  // an empty one gives none.
  const size_t chunks = (icc.size() + kIccChunkBytes - 1) / kIccChunkBytes;
  for (size_t i = 0; i < chunks; ++i) {
    static constexpr std::string_view kIccId("ICC_PROFILE\0", 12);
    std::vector<uint8_t> payload(kIccId.begin(), kIccId.end());
    // The 1-based chunk number and the total both fit a byte, because encode_jpeg refuses profiles
    // needing more than 255 chunks.
    payload.push_back(static_cast<uint8_t>(i + 1));
    payload.push_back(static_cast<uint8_t>(chunks));
    auto part = icc.subspan(i * kIccChunkBytes, std::min(kIccChunkBytes, icc.size() - i * kIccChunkBytes));
    payload.insert(payload.end(), part.begin(), part.end());
    out.segment(0xE2, payload);
  }
  // Height and width are written high byte first. encode_jpeg has already refused sizes above
  // 0xFFFF, so nothing is lost.
  const uint8_t frame[] = {8,
                           static_cast<uint8_t>(rgb.height() >> 8), static_cast<uint8_t>(rgb.height()),
                           static_cast<uint8_t>(rgb.width() >> 8), static_cast<uint8_t>(rgb.width()),
                           3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
  out.segment(0xC0, frame);
  write_quant_table(out, 0, luma);
  write_quant_table(out, 1, chroma);
  write_huffman_table(out, 0x00, kLumaDc);
  write_huffman_table(out, 0x10, kLumaAc);
  write_huffman_table(out, 0x01, kChromaDc);
  write_huffman_table(out, 0x11, kChromaAc);
  static constexpr uint8_t kScan[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  out.segment(0xDA, kScan);
}

// Eight rows of the Y, Cb and Cr planes, each padded to whole blocks by
// repeating the last column and the last row of the image.
class PlaneStrip {
 public:
  // The stride rounds the width up to whole blocks: width 13 gives 16, so three 8-row planes take
  // 16·8·3 = 384 bytes.
  explicit PlaneStrip(uint32_t width) : stride_((size_t{width} + 7) / 8 * 8), planes_(stride_ * 8 * 3) {}

  void fill(const Image& rgb, uint32_t top) {
    const uint32_t w = rgb.width();
    for (uint32_t dy = 0; dy < 8; ++dy) {
      // Rows past the image bottom repeat the last row: with height 10 and top 8, rows 8, 9, 9, 9,
      // 9, 9, 9, 9 are read.
      const uint32_t y = std::min(top + dy, rgb.height() - 1);
      const uint8_t* px = rgb.bytes() + size_t{y} * rgb.row_samples();
      uint8_t* yp = plane(0) + dy * stride_;
      uint8_t* cbp = plane(1) + dy * stride_;
      uint8_t* crp = plane(2) + dy * stride_;
      for (uint32_t x = 0; x < w; ++x, px += 3) {
        const int32_t r = px[0], g = px[1], b = px[2];
        // The weights are in 16-bit fixed point and sum to 65535, so white gives (255·65535 +
        // 32767) >> 16 = 255.
        yp[x] = static_cast<uint8_t>((19595 * r + 38469 * g + 7471 * b + 32767) >> 16);
        // 8421375 = 128·65536 + 32767, which adds the 128 offset and rounding. The weights sum to
        // 0, so grey gives 128, and the extremes stay within 0..255.
        cbp[x] = static_cast<uint8_t>((-11059 * r - 21709 * g + 32768 * b + 8421375) >> 16);
        crp[x] = static_cast<uint8_t>((32768 * r - 27439 * g - 5329 * b + 8421375) >> 16);
      }
      // Columns past the width repeat the last real column, so the final block is complete.
      for (size_t x = w; x < stride_; ++x) yp[x] = yp[w - 1], cbp[x] = cbp[w - 1], crp[x] = crp[w - 1];
    }
  }

  // The three planes lie end to end, each stride_·8 bytes long.
  uint8_t* plane(int component) { return planes_.data() + component * stride_ * 8; }
  size_t stride() const { return stride_; }

 private:
  size_t stride_;
  std::vector<uint8_t> planes_;
};

// Size category and the low bits that code a value (T.81 F.1.2.1).
void code_value(Output& out, int32_t value, const HuffmanCodes& codes, int run) {
  const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
  // The zero check is needed because __builtin_clz is undefined for 0.
  const int size = magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
  const int symbol = (run << 4) | size;
  out.bits(codes.code[symbol], codes.length[symbol]);
  if (size > 0) out.bits(static_cast<uint32_t>(value < 0 ? value - 1 : value), size);
}

// Rounded to nearest, halves away from zero, as std::round does, without a
// library call: q − trunc(q) is exact for |q| < 2^23.
int32_t round_half_away(float q) {
  const auto whole = static_cast<int32_t>(q);
  const float rest = q - static_cast<float>(whole);
  // Examples: −2.5 gives whole −2 and rest −0.5, so the result is −3; 2.49 gives 2.
  return whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
}

// previous_dc_ carries the DC prediction from block to block, which is why Cb and Cr, though
// sharing tables, each need their own coder.
class BlockCoder {
 public:
  BlockCoder(const QuantTable& table, const HuffmanSpec& dc, const HuffmanSpec& ac)
      : dc_(build_codes(dc)), ac_(build_codes(ac)) {
    for (int i = 0; i < 64; ++i) divisor_[i] = static_cast<float>(table[i]);
  }

  void encode(Output& out, const uint8_t* samples, size_t stride) {
    int32_t coefficients[64];
    forward_dct(samples, stride, coefficients);
    int32_t quantised[64];
    // Each coefficient is integer-divided by 8 (truncating) before the float division by its
    // row-major table entry.
    for (int i = 0; i < 64; ++i) quantised[i] = round_half_away(static_cast<float>(coefficients[i] / 8) / divisor_[i]);

    // The DC value is coded as the difference from the previous block's quantised DC, which starts
    // at 0.
    code_value(out, quantised[0] - previous_dc_, dc_, 0);
    previous_dc_ = quantised[0];
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int32_t v = quantised[kZigzag[k]];
      if (v == 0) {
        ++run;
        continue;
      }
      // Each 0xF0 symbol stands for 16 zeros. A run of 20 sends one 0xF0, then the value with run
      // 4.
      for (; run > 15; run -= 16) out.bits(ac_.code[0xF0], ac_.length[0xF0]);
      code_value(out, v, ac_, run);
      run = 0;
    }
    // The end-of-block symbol is sent only when trailing zeros remain. A trailing run of any
    // length needs no 0xF0 symbols first.
    if (run > 0) out.bits(ac_.code[0x00], ac_.length[0x00]);  // end of block
  }

 private:
  HuffmanCodes dc_;
  HuffmanCodes ac_;
  float divisor_[64];
  int32_t previous_dc_ = 0;
};

}  // namespace

Result<std::vector<uint8_t>> encode_jpeg(const Image& rgb, int quality, std::span<const uint8_t> icc_profile) {
  // The cap is 255·65519 = 16,707,345 profile bytes.
  if (icc_profile.size() > kIccChunkBytes * kMaxIccChunks) return Error("ICC profile too large");
  if (rgb.width() > 0xFFFF || rgb.height() > 0xFFFF) return Error("Image too large for a JPEG frame");
  const QuantTable luma = scaled_table(kLuminanceTable, quality);
  const QuantTable chroma = scaled_table(kChrominanceTable, quality);
  Output out;
  write_headers(out, rgb, icc_profile, luma, chroma);

  BlockCoder y_coder(luma, kLumaDc, kLumaAc);
  BlockCoder cb_coder(chroma, kChromaDc, kChromaAc);
  BlockCoder cr_coder(chroma, kChromaDc, kChromaAc);
  PlaneStrip strip(rgb.width());
  // The last strip may pass the image bottom, and fill pads it.
  for (uint32_t top = 0; top < rgb.height(); top += 8) {
    strip.fill(rgb, top);
    for (size_t x = 0; x < rgb.width(); x += 8) {
      y_coder.encode(out, strip.plane(0) + x, strip.stride());
      cb_coder.encode(out, strip.plane(1) + x, strip.stride());
      cr_coder.encode(out, strip.plane(2) + x, strip.stride());
    }
  }
  // Pending bits must reach the buffer before the end marker.
  out.flush_bits();
  out.marker(0xD9);
  return out.take();
}

}  // namespace quorilo
