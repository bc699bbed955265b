/*
 * Checks encode_jpeg and forward_dct. The encoded bytes are split into segments and compared with
 * a fixed baseline layout. The quantization and Huffman tables are taken from libjpeg set to the
 * same quality. Decoded output is compared with the input through the fixture decoder. ICC
 * profiles are checked for their split into APP2 chunks and for reassembly by libjpeg. The DCT is
 * compared with an exact floating-point transform.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <random>

#include <jpeglib.h>

#include "imaging/jpeg_dct.h"
#include "imaging/jpeg_encode.h"
#include "support/photo_fixtures.h"

namespace quorilo {
namespace {

using test::Bytes;

// kZigzag[k] is the row-major index of the k-th coefficient in zig-zag order. Reading
// quantval[kZigzag[k]] for k = 0..63 gives the order DQT stores, and writing natural[kZigzag[k]]
// reverses it.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Copies the fixture's samples, in order, into a newly allocated 8-bit three-channel Image and
// returns it by value.
Image rgb_image(const test::Pixels& p) {
  auto image = Image::allocate(p.width, p.height, 3, 8);
  std::copy(p.samples.begin(), p.samples.end(), image->bytes());
  return std::move(*image);
}

// A failed encode records a test failure and returns empty bytes, so later checks fail instead of
// reading an error as a value.
Bytes encode(const test::Pixels& p, int quality, const Bytes& icc = {}) {
  auto jpeg = encode_jpeg(rgb_image(p), quality, icc);
  EXPECT_TRUE(jpeg.ok());
  return jpeg.ok() ? *jpeg : Bytes{};
}

// libjpeg's compressor holds the same standard tables: its quality scaling
// for qualities of 50 and more is ours, and its default Huffman tables are
// those of T.81 Annex K.
struct LibjpegTables {
  Bytes luma_q, chroma_q;  // zig-zag order, as DQT stores them
  Bytes dht[4];            // class/id byte, 16 counts, symbols
};

// Sets up a compressor only to read the tables that jpeg_set_quality installs; nothing is
// compressed. Each DHT payload is built as the segment stores it. It starts with the class/id
// byte: 0x00 for luma DC, 0x10 for luma AC, 0x01 for chroma DC and 0x11 for chroma AC. Then come
// the 16 code-length counts from bits[1..16], then as many huffval symbols as those counts add up
// to.
LibjpegTables libjpeg_tables(int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  LibjpegTables t;
  for (int k = 0; k < 64; ++k) {
    t.luma_q.push_back(static_cast<uint8_t>(c.quant_tbl_ptrs[0]->quantval[kZigzag[k]]));
    t.chroma_q.push_back(static_cast<uint8_t>(c.quant_tbl_ptrs[1]->quantval[kZigzag[k]]));
  }
  JHUFF_TBL* tables[4] = {c.dc_huff_tbl_ptrs[0], c.ac_huff_tbl_ptrs[0], c.dc_huff_tbl_ptrs[1], c.ac_huff_tbl_ptrs[1]};
  const uint8_t ids[4] = {0x00, 0x10, 0x01, 0x11};
  for (int i = 0; i < 4; ++i) {
    t.dht[i].push_back(ids[i]);
    int symbols = 0;
    for (int len = 1; len <= 16; ++len) t.dht[i].push_back(tables[i]->bits[len]), symbols += tables[i]->bits[len];
    t.dht[i].insert(t.dht[i].end(), tables[i]->huffval, tables[i]->huffval + symbols);
  }
  jpeg_destroy_compress(&c);
  return t;
}

// One 33 × 17 gradient image is encoded at two qualities, so both the fixed layout and the
// quality-dependent tables are checked.
TEST(JpegEncoder, SegmentsInOrderWithStandardTables) {
  auto pixels = test::make_pixels(33, 17, 3, [](auto x, auto y, auto c) { return (x * 7 + y * 13 + c * 50) % 256; });
  for (int quality : {85, 92}) {
    const Bytes jpeg = encode(pixels, quality);
    const auto segments = test::jpeg_segments(jpeg);
    std::vector<uint8_t> markers;
    for (const auto& s : segments) markers.push_back(s.marker);
    // The expected order is SOI, JFIF APP0, SOF0, the luma and chroma DQT, the four DHT, then SOS.
    // The closing EOI marker is checked separately on the raw bytes.
    EXPECT_EQ(markers, (std::vector<uint8_t>{0xD8, 0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    // JFIF version 1.02, density units 0 with a 1:1 ratio, and no thumbnail.
    EXPECT_EQ(segments[1].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
    // SOF0: 8-bit precision, height 17, width 33, and three components with ids 1, 2 and 3. Each
    // component has sampling 0x11, so there is no chroma subsampling. Luma uses quantization table
    // 0 and both chroma components use table 1.
    EXPECT_EQ(segments[2].payload, (Bytes{8, 0, 17, 0, 33, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    const LibjpegTables expected = libjpeg_tables(quality);
    Bytes luma = {0}, chroma = {1};
    luma.insert(luma.end(), expected.luma_q.begin(), expected.luma_q.end());
    chroma.insert(chroma.end(), expected.chroma_q.begin(), expected.chroma_q.end());
    EXPECT_EQ(segments[3].payload, luma) << quality;
    EXPECT_EQ(segments[4].payload, chroma) << quality;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(segments[5 + i].payload, expected.dht[i]) << quality << " DHT " << i;
    // SOS: the three components use DC/AC tables 0/0, 1/1 and 1/1, with spectral range 0..63 and
    // approximation 0, as in a baseline sequential scan.
    EXPECT_EQ(segments[9].payload, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg.back(), 0xD9);
  }
}

TEST(JpegEncoder, QualityScaledTablesBeginAsDocumented) {
  auto table_start = [](int quality, int id) {
    // segments[3] and segments[4] are the luma and chroma DQT, following the layout checked above.
    const auto segments = test::jpeg_segments(encode(test::make_pixels(8, 8, 3, [](auto, auto, auto) { return 0; }), quality));
    Bytes natural(64);
    // payload[0] is the table's precision/id byte, so zig-zag entry k is payload[1 + k]. It is
    // stored at kZigzag[k] to restore row-major order.
    for (int k = 0; k < 64; ++k) natural[kZigzag[k]] = segments[3 + id].payload[1 + k];
    return natural;
  };
  const Bytes q85 = table_start(85, 0), q92 = table_start(92, 0);
  EXPECT_EQ(Bytes(q85.begin(), q85.begin() + 8), (Bytes{5, 3, 3, 5, 7, 12, 15, 18}));
  EXPECT_EQ(Bytes(q92.begin(), q92.begin() + 8), (Bytes{3, 2, 2, 3, 4, 6, 8, 10}));
  EXPECT_EQ(table_start(85, 1)[63], 30);
  EXPECT_EQ(table_start(92, 1)[63], 16);
}

TEST(JpegDct, ConstantBlockHasOnlyItsDcTerm) {
  for (int value : {0, 1, 127, 128, 200, 255}) {
    uint8_t block[64];
    std::fill(std::begin(block), std::end(block), static_cast<uint8_t>(value));
    int32_t out[64];
    forward_dct(block, 8, out);
    // A flat block has only the DC term, equal to 64 times the level-shifted value: 200 gives 64 ×
    // 72 = 4608. Every AC term must be exactly zero.
    EXPECT_EQ(out[0], 64 * (value - 128)) << value;
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << value << " at " << i;
  }
}

TEST(JpegDct, CloseToTheExactTransformTimesEight) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    uint8_t block[64];
    for (auto& b : block) b = static_cast<uint8_t>(random());
    int32_t out[64];
    forward_dct(block, 8, out);
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += (block[y * 8 + x] - 128.0) * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
        const double cu = u == 0 ? M_SQRT1_2 : 1, cv = v == 0 ? M_SQRT1_2 : 1;
        // The orthonormal coefficient is 0.25 · cu · cv · sum, and forward_dct should give eight
        // times that within 4. For a flat block, 0.25 · ½ · 64(v − 128) · 8 = 64(v − 128), which
        // matches the constant-block test.
        EXPECT_NEAR(out[v * 8 + u], 8 * 0.25 * cu * cv * sum, 4.0) << u << "," << v;
      }
  }
}

TEST(JpegEncoder, FlatGreyRoundTripsExactlyAndNoiseDecodesCleanly) {
  for (int quality : {85, 92})
    for (int level : {0, 1, 64, 128, 200, 254, 255}) {
      auto flat = test::make_pixels(19, 11, 3, [&](auto, auto, auto) { return level; });
      // Levels include both 0 and 255, so clamping at either end of the range would show up as a
      // difference.
      auto decoded = test::decode_jpeg(encode(flat, quality));
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.pixels.samples, flat.samples) << quality << " " << level;
    }
  // Noise makes long codes and 0xFF bytes that must be stuffed; libjpeg must
  // read it without a single warning, and the result must stay close.
  std::mt19937 random(3);
  auto noise = test::make_pixels(64, 48, 3, [&](auto, auto, auto) { return random() & 0xFF; });
  const Bytes jpeg = encode(noise, 92);
  auto decoded = test::decode_jpeg(jpeg);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.warnings, 0);
  double error = 0;
  for (size_t i = 0; i < noise.samples.size(); ++i) error += std::abs(decoded.pixels.samples[i] - noise.samples[i]);
  // The mean absolute error per sample must stay below 20 levels.
  EXPECT_LT(error / noise.samples.size(), 20.0);
  // In the scan data every 0xFF is followed by a stuffed 0x00 (no markers, no restarts).
  size_t scan = jpeg.size() - 2;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  // The bound stops the check before the closing EOI marker, whose 0xFF is followed by 0xD9.
  for (size_t i = scan; i + 2 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF) EXPECT_EQ(jpeg[i + 1], 0x00) << i;
}

TEST(JpegEncoder, EdgeBlocksRepeatTheLastColumnAndRow) {
  // A 9 × 9 image: its right and bottom blocks are mostly padding. With the
  // padding a copy of the edge, a flat image stays flat in every block.
  auto flat = test::make_pixels(9, 9, 3, [](auto, auto, auto) { return 77; });
  // The 9 × 9 image is coded as 2 × 2 blocks of 8. The right and bottom blocks hold one real
  // column or row and seven padded ones.
  auto decoded = test::decode_jpeg(encode(flat, 85));
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.pixels.samples, flat.samples);
}

TEST(JpegEncoder, IccProfileInNumberedChunks) {
  // 70,000 bytes need two chunks: each APP2 carries at most 65,519 profile bytes, that is 65,535
  // minus 2 length bytes minus a 14-byte header. 70,000 = 65,519 + 4,481.
  Bytes icc(70'000);
  // i × 31 wraps with period 256, and 65,519 is not a multiple of 256. Chunks joined in the wrong
  // order or at the wrong offset would therefore change the bytes.
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i * 31);
  const Bytes jpeg = encode(test::make_pixels(8, 8, 3, [](auto, auto, auto) { return 1; }), 85, icc);
  std::vector<test::JpegSegment> app2;
  for (const auto& s : test::jpeg_segments(jpeg))
    if (s.marker == 0xE2) app2.push_back(s);
  ASSERT_EQ(app2.size(), 2u);
  const Bytes id = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  Bytes first_header = id;
  first_header.insert(first_header.end(), {1, 2});
  // The header is the 12-byte "ICC_PROFILE\0" id, then the chunk's sequence number, then the chunk
  // count: chunk 1 of 2.
  EXPECT_EQ(Bytes(app2[0].payload.begin(), app2[0].payload.begin() + 14), first_header);
  EXPECT_EQ(app2[0].payload.size(), 14u + 65'519u);
  EXPECT_EQ(app2[1].payload[12], 2);
  EXPECT_EQ(app2[1].payload[13], 2);
  EXPECT_EQ(app2[1].payload.size(), 14u + 4'481u);

  // libjpeg puts the profile back together byte for byte.
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  // APP2 markers must be saved before jpeg_read_header, or jpeg_read_icc_profile has nothing to
  // reassemble. A limit of 0xFFFF keeps whole segments.
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JOCTET* profile = nullptr;
  unsigned int length = 0;
  ASSERT_TRUE(jpeg_read_icc_profile(&d, &profile, &length));
  EXPECT_EQ(Bytes(profile, profile + length), icc);
  // jpeg_read_icc_profile returns the profile in malloc'd memory that the caller frees.
  std::free(profile);
  jpeg_destroy_decompress(&d);
}

TEST(JpegEncoder, RefusesAProfileOfMoreThan255Chunks) {
  auto pixels = test::make_pixels(8, 8, 3, [](auto, auto, auto) { return 1; });
  // The chunk count is one byte, so 255 chunks is the most it can number. 255 × 65,519 bytes fills
  // them exactly, and one more byte would need a 256th chunk.
  EXPECT_TRUE(encode_jpeg(rgb_image(pixels), 85, Bytes(255 * 65'519)).ok());
  auto too_large = encode_jpeg(rgb_image(pixels), 85, Bytes(255 * 65'519 + 1));
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message(), "ICC profile too large");
}

}  // namespace
}  // namespace quorilo
