/*
 * Checks that one walk over a PNG's chunks finds the eXIf and iCCP chunks where they may lie,
 * agreeing with find_exif_block on the same bytes, and that it reads in few calls. chunk,
 * chunk_at, inserted and empty_chunks build and splice raw chunks into PNGs made by the fixtures,
 * and CountingSource counts the reads at offsets made apart from reading front to back.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "imaging/exif_reader.h"
#include "imaging/photo_decoder.h"
#include "support/photo_fixtures.h"

namespace quorilo {
namespace {

using test::Bytes;

// A memory source that counts the reads at offsets made aside from the
// front-to-back reading.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const Bytes& bytes) : bytes_(bytes) {}
  // Reads front to back pass through uncounted; only read_at counts.
  size_t read(std::span<uint8_t> out) override { return bytes_.read(out); }
  size_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    ++reads_at;
    return bytes_.read_at(offset, out);
  }
  int reads_at = 0;

 private:
  MemorySource bytes_;
};

Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  // The length is written big-endian: k = 0 shifts by 24 for the top byte.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(data.size() >> (24 - 8 * k)));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and data but not the length, hence the start 4 bytes in.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(out.size() - 4)));
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
  return out;
}

// Offset of the first chunk of this type; the file's size when there is none.
size_t chunk_at(const Bytes& png, const std::string& type) {
  // Chunks begin after the 8-byte signature.
  size_t at = 8;
  // Each step skips 4 length, 4 type, the data and 4 CRC bytes; a header that no longer fits stops
  // the walk, and std::min clamps a length that runs past the end.
  while (at + 8 <= png.size() && std::string(png.begin() + at + 4, png.begin() + at + 8) != type)
    at += 12 + (size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3]);
  return std::min(at, png.size());
}

Bytes inserted(Bytes png, size_t at, const Bytes& bytes) {
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
  return png;
}

Bytes empty_chunks(size_t count) {
  // The lowercase first letter of paDd marks an ancillary chunk a reader may skip; each empty one
  // is 12 bytes.
  const Bytes one = chunk("paDd", {});
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

// Built once and shared by both tests.
const test::Pixels& pixels() {
  // Busy enough that the image data spans several IDAT chunks.
  static const auto p = test::make_pixels(300, 200, 3, [](auto x, auto y, auto c) { return x * 31 + y * 17 + (x * y) % 97 + c; });
  return p;
}

// One walk finds the eXIf chunk (wherever it lies before IEND) and the iCCP
// chunk (before the image data), for the decoder as for the EXIF reader.
TEST(PngChunks, EXIfAndICCPWhereverTheWalkReachesThem) {
  const Bytes block = test::exif_block({test::short_entry(0x0112, 6)}, {test::ascii_entry(0x9003, "2023:08:14 09:05:33")});
  Bytes profile(500);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 37 + 11);
  const Bytes plain = test::make_png(pixels());
  test::PngOptions early_options, late_options;
  early_options.exif = late_options.exif = block;
  late_options.exif_after_image_data = true;
  const Bytes early = test::make_png(pixels(), early_options);
  const Bytes late = test::make_png(pixels(), late_options);
  const Bytes with_icc = test::with_iccp_chunk(plain, profile);
  // 33 is the signature plus the 25-byte IHDR chunk; the bytes from there to the first IDAT are
  // taken as the iCCP chunk on its own.
  const Bytes iccp(with_icc.begin() + 33, with_icc.begin() + static_cast<std::ptrdiff_t>(chunk_at(with_icc, "IDAT")));
  const Bytes exif = chunk("eXIf", block);
  Bytes exif_too_long = exif;
  // The second length byte adds 0x10 << 16, one mebibyte, to the claimed length.
  exif_too_long[1] = 0x10;  // claims a megabyte more than the file holds
  const size_t late_exif = chunk_at(late, "eXIf");
  const size_t plain_iend = chunk_at(plain, "IEND");
  const size_t after_ihdr = 33;

  struct Case {
    std::string name;
    Bytes png;
    bool has_exif;
    bool has_profile;
  } cases[] = {
      {"eXIf before the image data", early, true, false},
      {"eXIf after the image data", late, true, false},
      {"iCCP before the image data", with_icc, false, true},
      {"iCCP and eXIf both", inserted(with_icc, chunk_at(with_icc, "IEND"), exif), true, true},
      {"iCCP after the image data", inserted(plain, plain_iend, iccp), false, false},
      {"eXIf after IEND", inserted(plain, plain.size(), exif), false, false},
      {"eXIf's header cut short", Bytes(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(late_exif + 5)), false, false},
      {"eXIf's CRC cut short", Bytes(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(late_exif + 12 + block.size() - 1)), false, false},
      {"eXIf longer than the file", inserted(plain, plain_iend, exif_too_long), false, false},
      {"a chunk before eXIf longer than the file", inserted(late, late_exif, Bytes{0, 0x10, 0, 0, 'p', 'a', 'D', 'd'}), false, false},
      {"empty chunks, then iCCP and eXIf before the image data",
       inserted(inserted(with_icc, after_ihdr + iccp.size(), exif), after_ihdr, empty_chunks(20'000)), true, true},
      {"empty chunks after the image data, then eXIf", inserted(late, late_exif, empty_chunks(20'000)), true, false},
  };
  for (const auto& c : cases) {
    CountingSource source(c.png);
    PhotoInput input(source);
    // The decoder opens in every case, truncated ones too: a chunk out of reach just leaves the
    // EXIF block or profile empty.
    auto decoder = open_png_decoder(input);
    ASSERT_TRUE(decoder.ok()) << c.name << ": " << decoder.error().message();
    // Read after opening the decoder, whose walk has reached eXIf by then, even past the image
    // data.
    const auto found = input.exif();
    EXPECT_EQ(Bytes(found.begin(), found.end()), c.has_exif ? block : Bytes{}) << c.name;
    EXPECT_EQ((*decoder)->icc_profile(), c.has_profile ? profile : Bytes{}) << c.name;
    // The walk over bytes in memory must find the same block as the one over the source.
    const auto in_memory = find_exif_block(c.png);
    EXPECT_EQ(in_memory ? Bytes(in_memory->begin(), in_memory->end()) : Bytes{}, c.has_exif ? block : Bytes{}) << c.name;
  }
}

// Each chunk header used to cost a read of its own: a PNG of millions of
// empty chunks took millions of calls.
TEST(PngChunks, ManyEmptyChunksCostFewReads) {
  test::PngOptions options;
  options.exif = test::exif_block({test::short_entry(0x0112, 6)});
  options.exif_after_image_data = true;
  const Bytes late = test::make_png(pixels(), options);
  // 200,000 empty chunks of 12 bytes stand between the image data and eXIf.
  const Bytes png = inserted(late, chunk_at(late, "eXIf"), empty_chunks(200'000));  // 2.4 MB
  CountingSource source(png);
  PhotoInput input(source);
  ASSERT_TRUE(open_png_decoder(input).ok());
  EXPECT_FALSE(input.exif().empty());
  // Under 100 calls for 200,000 headers means headers come in batches, not a read_at apiece.
  EXPECT_LT(source.reads_at, 100);
}

}  // namespace
}  // namespace quorilo
