/*
 * Tests exif_block_taken_at, which turns EXIF date fields into "YYYY-MM-DDTHH:MM:SS" text with an
 * optional six-digit fraction. It also tests file_modified_at, which formats a file's modification
 * time in the local zone. Blocks come from the fixture's exif_block or, for directory chains, from
 * Chain, which writes next-directory offsets by hand. The FileModifiedAt fixture writes a scratch
 * file, sets its time with utimensat, and restores TZ afterwards because its tests change it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "imaging/exif_reader.h"
#include "imaging/photo_times.h"
#include "support/photo_fixtures.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using test::ascii_entry;
using test::Bytes;
using test::ExifEntry;

constexpr uint16_t kDateTime = 0x0132;
constexpr uint16_t kDateTimeOriginal = 0x9003;
constexpr uint16_t kSubSecTimeOriginal = 0x9291;
constexpr uint16_t kSubSecTime = 0x9290;

Bytes jpeg_with_exif(const Bytes& block) {
  test::JpegOptions options;
  options.exif = block;
  return test::make_jpeg(test::make_pixels(8, 8, 3, [](auto, auto, auto) { return 100; }), options);
}

// Builds a block from the given IFD0 and Exif-directory entries in the fixture's default byte
// order and reads its capture time.
std::optional<std::string> taken_at(const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& exif) {
  return exif_block_taken_at(test::exif_block(ifd0, exif));
}

// The capture time of a whole file, found as the photo's preparation finds it.
std::optional<std::string> file_taken_at(const Bytes& file) {
  const auto block = find_exif_block(file);
  return block ? exif_block_taken_at(*block) : std::nullopt;
}

// Sub-second digits are read after trimming spaces and stop at the first non-digit, then scale to
// microseconds. "5" gives .500000, "12a3" keeps "12" and gives .120000, and "1234567" is cut to
// .123456. Text with no leading digit adds no fraction.
TEST(ExifTakenAt, DateTimeOriginalWithSubSeconds) {
  const std::string date = "2023:08:14 09:05:33";
  struct Case {
    std::optional<std::string> subseconds;
    std::string expected;
  } cases[] = {
      {std::nullopt, "2023-08-14T09:05:33"},
      {"5", "2023-08-14T09:05:33.500000"},
      {"045", "2023-08-14T09:05:33.045000"},
      {"1234567", "2023-08-14T09:05:33.123456"},
      {"000", "2023-08-14T09:05:33.000000"},
      {" 12 ", "2023-08-14T09:05:33.120000"},
      {"12a3", "2023-08-14T09:05:33.120000"},
      {"abc", "2023-08-14T09:05:33"},
      {"", "2023-08-14T09:05:33"},
  };
  for (const auto& c : cases) {
    std::vector<ExifEntry> exif = {ascii_entry(kDateTimeOriginal, date)};
    if (c.subseconds) exif.push_back(ascii_entry(kSubSecTimeOriginal, *c.subseconds));
    EXPECT_EQ(taken_at({}, exif), c.expected) << c.subseconds.value_or("(none)");
  }
}

// Only the shape is checked, not the ranges: month 13 and hour 25 pass, and "0000:00:00" passes
// too. Text after the 19 characters and surrounding whitespace is dropped. Wrong separators, a
// one-digit hour and an all-blank field fail.
TEST(ExifTakenAt, DateTextShapes) {
  struct Case {
    std::string date;
    std::optional<std::string> expected;
  } cases[] = {
      {"0000:00:00 00:00:00", "0000-00-00T00:00:00"},
      {"2023:13:14 25:05:33", "2023-13-14T25:05:33"},
      {"2023:08:14 09:05:33+02:00", "2023-08-14T09:05:33"},
      {" 2023:08:14 09:05:33\t", "2023-08-14T09:05:33"},
      {"2023-08-14 09:05:33", std::nullopt},
      {"2023:08:14T09:05:33", std::nullopt},
      {"2023:08:14 9:05:33", std::nullopt},
      {"    :  :     :  :  ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(taken_at({}, {ascii_entry(kDateTimeOriginal, c.date)}), c.expected) << "'" << c.date << "'";
}

TEST(ExifTakenAt, FallsBackToDateTimeOnlyWhenOriginalIsUnusable) {
  const auto valid = ascii_entry(kDateTime, "2023:08:14 09:05:33");
  // No DateTimeOriginal: DateTime, with SubSecTimeOriginal's fraction (SubSecTime is never read).
  EXPECT_EQ(taken_at({valid}, {ascii_entry(kSubSecTimeOriginal, "25")}), "2023-08-14T09:05:33.250000");
  // A SubSecTime in the Exif directory adds no fraction to DateTime.
  EXPECT_EQ(taken_at({valid}, {ascii_entry(kSubSecTime, "25")}), "2023-08-14T09:05:33");
  // A blank DateTimeOriginal is a text that fails the shape test: no fallback.
  EXPECT_EQ(taken_at({valid}, {ascii_entry(kDateTimeOriginal, "    :  :     :  :  ")}), std::nullopt);
  // A DateTimeOriginal of another type is no text at all: fallback.
  ExifEntry wrong_type = ascii_entry(kDateTimeOriginal, "2020:01:01 00:00:00");
  wrong_type.type = 7;  // UNDEFINED
  EXPECT_EQ(taken_at({valid}, {wrong_type}), "2023-08-14T09:05:33");
  // DateTimeOriginal belongs to the Exif directory, DateTime to IFD0.
  EXPECT_EQ(taken_at({ascii_entry(kDateTimeOriginal, "2020:01:01 00:00:00")}, {}), std::nullopt);
  EXPECT_EQ(taken_at({}, {ascii_entry(kDateTime, "2020:01:01 00:00:00")}), std::nullopt);
}

// The date is read through both containers: a big-endian block inside a JPEG, and a PNG eXIf chunk
// before or after the image data. Files without EXIF give no time.
TEST(ExifTakenAt, ByteOrdersAndContainers) {
  const std::vector<ExifEntry> exif = {ascii_entry(kDateTimeOriginal, "2021:02:03 04:05:06")};
  EXPECT_EQ(file_taken_at(jpeg_with_exif(test::exif_block({}, exif, true))), "2021-02-03T04:05:06");

  test::PngOptions png;
  png.exif = test::exif_block({}, exif);
  auto pixels = test::make_pixels(4, 4, 3, [](auto x, auto, auto) { return x * 10; });
  EXPECT_EQ(file_taken_at(test::make_png(pixels, png)), "2021-02-03T04:05:06");
  png.exif_after_image_data = true;
  EXPECT_EQ(file_taken_at(test::make_png(pixels, png)), "2021-02-03T04:05:06");
  EXPECT_EQ(file_taken_at(test::make_png(pixels)), std::nullopt);
  EXPECT_EQ(file_taken_at(test::make_jpeg(pixels)), std::nullopt);
}

TEST(ExifTakenAt, DamageAnywhereInTheBlockGivesNone) {
  const std::vector<ExifEntry> exif = {ascii_entry(kDateTimeOriginal, "2021:02:03 04:05:06")};
  // An unrelated IFD0 field whose value lies outside the block.
  ExifEntry outside{0x010F, 2, 5000, Bytes(5000, 'x')};
  Bytes block = test::exif_block({outside}, exif);
  ASSERT_EQ(exif_block_taken_at(block), "2021-02-03T04:05:06");
  // Cutting 4000 bytes leaves that value's offset past the end. The whole read then fails, even
  // though this field has nothing to do with the date.
  block.resize(block.size() - 4000);
  EXPECT_EQ(exif_block_taken_at(block), std::nullopt);

  // The Exif directory pointer aims past the end.
  Bytes pointer_out = test::exif_block({}, exif);
  ASSERT_EQ(exif_block_taken_at(pointer_out), "2021-02-03T04:05:06");
  // 26 = the 8-byte TIFF header + a 2-byte entry count + one 12-byte entry + the 4-byte next
  // offset.
  pointer_out.resize(26);  // keeps IFD0 (one entry: the pointer) but cuts the Exif directory
  EXPECT_EQ(exif_block_taken_at(pointer_out), std::nullopt);
}

// Directories chained after IFD0 of a little-endian block, each holding
// the given entries (values inline) and a next-directory offset.
struct Chain {
  Bytes block;
  size_t next_field = 0;  // where the last directory's next offset lies

  explicit Chain(const std::vector<ExifEntry>& ifd0)
      : block(test::exif_block(ifd0)), next_field(8 + 2 + 12 * ifd0.size()) {}

  static void put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  void append(const std::vector<ExifEntry>& entries) {
    put32(block, next_field, static_cast<uint32_t>(block.size()));
    const size_t at = block.size();
    block.resize(at + 2 + 12 * entries.size() + 4, 0);
    // Only the low byte of the count and of each entry's type is written; resize has already
    // zeroed the high bytes.
    block[at] = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t e = at + 2 + 12 * i;
      block[e] = static_cast<uint8_t>(entries[i].tag), block[e + 1] = static_cast<uint8_t>(entries[i].tag >> 8);
      block[e + 2] = static_cast<uint8_t>(entries[i].type);
      put32(block, e + 4, entries[i].count);
      std::copy(entries[i].value.begin(), entries[i].value.end(), block.begin() + e + 8);
    }
    next_field = at + 2 + 12 * entries.size();
  }
};

TEST(ExifTakenAt, StrictInEveryDirectoryOfTheMainChainAndItsPointers) {
  const ExifEntry date = ascii_entry(kDateTime, "2021:02:03 04:05:06");
  const ExifEntry width{0x0100, 3, 1, {0x40, 0}};             // a SHORT held inline
  const ExifEntry far_text{0x010E, 2, 100, {0x00, 0x00, 0x01, 0}};  // value at 65,536: outside
  const ExifEntry gps_far{0x8825, 4, 1, {0x00, 0x00, 0x01, 0}};    // GPS directory at 65,536
  // chain_of(n) gives n directories: IFD0 with the date, then n − 1 directories that each hold one
  // inline SHORT.
  auto chain_of = [&](int directories) {
    Chain chain({date});
    for (int i = 1; i < directories; ++i) chain.append({width});
    return chain;
  };
  struct Case {
    std::string what;
    Bytes block;
    bool has_time;
  };
  std::vector<Case> cases;
  cases.push_back({"IFD0 and a sound IFD1", chain_of(2).block, true});
  Chain bad_ifd1 = chain_of(1);
  Chain::put32(bad_ifd1.block, bad_ifd1.next_field, 0x10000);
  cases.push_back({"IFD1 offset outside the block", bad_ifd1.block, false});
  Chain far_entry = chain_of(1);
  far_entry.append({width, far_text});
  cases.push_back({"an IFD1 entry outside the block", far_entry.block, false});
  Chain gps_ifd1 = chain_of(1);
  gps_ifd1.append({gps_far});
  cases.push_back({"IFD1's GPS pointer outside the block", gps_ifd1.block, false});
  cases.push_back({"IFD0's GPS pointer outside the block", Chain({date, gps_far}).block, false});
  // An empty IFD1 that IFD0's GPS pointer aims at too.
  Chain with_gps({date, {0x8825, 4, 1, {0, 0, 0, 0}}});
  with_gps.append({});
  // IFD0 holds the date, then the GPS entry. 8 + 2 + 12 is the start of that second entry, and + 8
  // reaches its value field. The empty IFD1 just appended is 6 bytes (a count and a next offset),
  // so it lies at block.size() − 6.
  Chain::put32(with_gps.block, 8 + 2 + 12 + 8, static_cast<uint32_t>(with_gps.block.size() - 6));
  cases.push_back({"IFD0's GPS pointer at a sound directory", with_gps.block, true});
  // Seven directories, with the last one's next offset aimed outside the block, so the eighth
  // directory is the bad one and no time is returned.
  Chain eighth_bad = chain_of(7);
  Chain::put32(eighth_bad.block, eighth_bad.next_field, 0x10000);
  cases.push_back({"the eighth directory outside the block", eighth_bad.block, false});
  // With eight sound directories, the bad ninth offset is never followed, so reading stops after
  // eight directories.
  Chain ninth_bad = chain_of(8);
  Chain::put32(ninth_bad.block, ninth_bad.next_field, 0x10000);
  cases.push_back({"a ninth directory, never read", ninth_bad.block, true});
  for (const auto& c : cases) {
    const auto time = exif_block_taken_at(c.block);
    if (c.has_time) EXPECT_EQ(time, "2021-02-03T04:05:06") << c.what;
    else EXPECT_EQ(time, std::nullopt) << c.what;
  }
}

class FileModifiedAt : public ::testing::Test {
 protected:
  // TZ is saved before any test changes it. TearDown restores it, or unsets it if it was absent,
  // then calls tzset so later local-time conversions use the restored zone.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_tz_ = tz;
    test::write_file(path_, "x");
  }
  void TearDown() override {
    if (saved_tz_) ::setenv("TZ", saved_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // The access and modification times are both set to the same instant. A flags value of 0 follows
  // symbolic links.
  void set_mtime(time_t seconds, long nanoseconds = 0) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }

  test::TempDir dir_;
  // path_ is declared after dir_, so it is initialized after dir_: members initialize in
  // declaration order.
  std::string path_ = (dir_ / "photo.jpg").string();
  std::optional<std::string> saved_tz_;
};

TEST_F(FileModifiedAt, RecentAndFutureWritesHaveNoTime) {
  const time_t now = std::time(nullptr);
  // A write 90 seconds ago gives no time, as does one an hour in the future; a write 121 seconds
  // ago gives one. The cutoff therefore lies between 90 and 121 seconds, and a missing file also
  // gives none.
  set_mtime(now - 90);
  EXPECT_EQ(file_modified_at(path_), std::nullopt);
  set_mtime(now + 3600);
  EXPECT_EQ(file_modified_at(path_), std::nullopt);
  set_mtime(now - 121);
  EXPECT_NE(file_modified_at(path_), std::nullopt);
  EXPECT_EQ(file_modified_at((dir_ / "missing.jpg").string()), std::nullopt);
}

TEST_F(FileModifiedAt, LocalTimeFollowsTheDaylightSavingRulesOfTheDate) {
  ::setenv("TZ", "Europe/Berlin", 1);
  // Berlin is UTC+2 in July and UTC+1 in January, so the same 12:00 UTC becomes 14:00 and 13:00.
  set_mtime(1'689'336'000);  // 2023-07-14 12:00:00 UTC, summer time
  EXPECT_EQ(file_modified_at(path_), "2023-07-14T14:00:00");
  set_mtime(1'673'697'600);  // 2023-01-14 12:00:00 UTC, winter
  EXPECT_EQ(file_modified_at(path_), "2023-01-14T13:00:00");
  ::setenv("TZ", "UTC", 1);
  // A time of 59.999 seconds gives :59, not the next minute: the fraction is dropped, not rounded.
  set_mtime(1'673'691'359, 999'000'000);  // 10:15:59.999 UTC: the fraction is cut
  EXPECT_EQ(file_modified_at(path_), "2023-01-14T10:15:59");
}

}  // namespace
}  // namespace quorilo
