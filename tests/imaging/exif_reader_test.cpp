/*
 * Tests exif_orientation, find_exif_block and ExifData parsing on blocks and files built by the
 * photo fixtures. Orientation counts only as a single SHORT of 1 to 8 in IFD0, in either byte
 * order; every other shape gives nullopt. find_exif_block returns the Exif APP1 payload of a JPEG,
 * or the eXIf payload of a PNG when that chunk is whole and lies before IEND. A seeded fuzz loop
 * feeds random and mutated input to every reader and relies on the sanitizer build to catch reads
 * outside the bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>

#include "imaging/exif_reader.h"
#include "imaging/photo_times.h"
#include "support/photo_fixtures.h"

namespace quorilo {
namespace {

using test::Bytes;
using test::ExifEntry;

constexpr uint16_t kOrientation = 0x0112;

TEST(ExifOrientation, ReadsIfd0ShortInBothByteOrders) {
  for (bool big : {false, true})
    for (int value = 1; value <= 8; ++value)
      EXPECT_EQ(exif_orientation(test::exif_block({test::short_entry(kOrientation, value, big)}, {}, big)), value);
}

TEST(ExifOrientation, AnythingElseMeansNoTransform) {
  // Both entries hold orientation 6 but in the wrong shape: as_long is one LONG (type 4), and
  // two_values is a SHORT with a count of 2.
  ExifEntry as_long{kOrientation, 4, 1, {6, 0, 0, 0}};
  ExifEntry two_values{kOrientation, 3, 2, {6, 0, 6, 0}};
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"value 0", test::exif_block({test::short_entry(kOrientation, 0)})},
      {"value 9", test::exif_block({test::short_entry(kOrientation, 9)})},
      {"type LONG", test::exif_block({as_long})},
      {"count 2", test::exif_block({two_values})},
      {"only in the Exif directory", test::exif_block({}, {test::short_entry(kOrientation, 6)})},
      {"no TIFF header", Bytes{'X', 'X', 42, 0, 8, 0, 0, 0}},
      {"IFD0 past the end", Bytes{'I', 'I', 42, 0, 0xFF, 0, 0, 0}},
      {"empty", Bytes{}},
  };
  for (const auto& [name, block] : cases) EXPECT_EQ(exif_orientation(block), std::nullopt) << name;
}

TEST(FindExifBlock, FirstExifApp1OfJpegAndEXIfOfPng) {
  const Bytes block = test::exif_block({test::short_entry(kOrientation, 3)});
  test::JpegOptions jpeg;
  jpeg.exif = block;
  auto pixels = test::make_pixels(8, 8, 3, [](auto, auto, auto) { return 7; });
  const Bytes jpeg_file = test::make_jpeg(pixels, jpeg);
  auto found = find_exif_block(jpeg_file);
  ASSERT_TRUE(found);
  EXPECT_EQ(Bytes(found->begin(), found->end()), block);

  test::PngOptions png;
  png.exif = block;
  const Bytes png_file = test::make_png(pixels, png);
  found = find_exif_block(png_file);
  ASSERT_TRUE(found);
  EXPECT_EQ(Bytes(found->begin(), found->end()), block);

  // A GIF signature is neither JPEG nor PNG, so no block is found.
  EXPECT_FALSE(find_exif_block(Bytes{'G', 'I', 'F', '8', '9', 'a'}));
}

// In a PNG the eXIf chunk counts wherever it lies before IEND, when it is whole.
TEST(FindExifBlock, PngEXIfChunkAnywhereBeforeIendAndWhole) {
  const Bytes block = test::exif_block({test::short_entry(kOrientation, 3)});
  const auto pixels = test::make_pixels(64, 64, 3, [](auto x, auto y, auto) { return x * y; });
  test::PngOptions png;
  png.exif = block;
  png.exif_after_image_data = true;
  const Bytes late = test::make_png(pixels, png);
  // IEND is the last 12 bytes (length, type, CRC, no data). A chunk with a block.size() payload
  // takes 12 + block.size() bytes, so the eXIf chunk runs from end − 12 − (12 + size) to end − 12.
  const Bytes chunk(late.end() - 12 - (12 + block.size()), late.end() - 12);  // the one before IEND
  // Bytes 4 to 7 of a chunk hold its type.
  ASSERT_EQ(std::string(chunk.begin() + 4, chunk.begin() + 8), "eXIf");
  Bytes after_iend = test::make_png(pixels);
  // The copied chunk is appended after IEND of a PNG that has no other eXIf, so the only eXIf lies
  // past the end marker.
  after_iend.insert(after_iend.end(), chunk.begin(), chunk.end());
  // Dropping 13 bytes removes IEND and the last byte of the eXIf CRC, so that chunk is no longer
  // whole.
  const std::vector<std::tuple<const char*, Bytes, bool>> cases = {
      {"after the image data", late, true},
      {"its CRC cut short", Bytes(late.begin(), late.end() - 13), false},
      {"after IEND", after_iend, false},
  };
  for (const auto& [name, file, found] : cases) {
    const auto exif = find_exif_block(file);
    EXPECT_EQ(exif.has_value(), found) << name;
    if (exif) {
      EXPECT_EQ(Bytes(exif->begin(), exif->end()), block) << name;
    }
  }
}

// Random and mutated blocks and files must never read outside their bytes
// (the sanitizer build checks every access).
TEST(ExifReaderFuzz, RandomAndMutatedInputNeverCrash) {
  // The generator has a fixed seed, so a failing round reproduces on every run.
  std::mt19937 random(12345);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  const Bytes seed_block = test::exif_block(
      {test::short_entry(kOrientation, 6), test::ascii_entry(0x0132, "2023:08:14 09:05:33")},
      {test::ascii_entry(0x9003, "2023:08:14 09:05:33"), test::ascii_entry(0x9291, "123")}, (random() & 1) != 0);
  test::JpegOptions with_exif;
  with_exif.exif = seed_block;
  const Bytes seed_jpeg = test::make_jpeg(test::make_pixels(8, 8, 3, [](auto, auto, auto) { return 9; }), with_exif);

  for (int round = 0; round < 20000; ++round) {
    // Rounds cycle through three inputs: when round % 3 is 0, 0 to 63 random bytes; when it is 1,
    // the seed block; when it is 2, the seed JPEG. Each input then gets 1 to 8 random byte
    // overwrites. Every seventh round is also cut to a random shorter length.
    Bytes input = (round % 3 == 0) ? Bytes(random() % 64) : (round % 3 == 1 ? seed_block : seed_jpeg);
    for (auto& b : input)
      if (round % 3 == 0) b = byte();
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips && !input.empty(); ++i) input[random() % input.size()] = byte();
    if (round % 7 == 0 && !input.empty()) input.resize(random() % input.size());

    (void)exif_orientation(input);
    if (auto parsed = ExifData::parse(input)) (void)parsed->find(ExifDirectory::Exif, 0x9003);
    (void)exif_block_taken_at(input);
    if (auto block = find_exif_block(input)) {
      (void)ExifData::parse(*block);
      (void)exif_block_taken_at(*block);
    }
  }
}

}  // namespace
}  // namespace quorilo
