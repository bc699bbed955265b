#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "imaging/prepare_photo.h"
#include "imaging/sha256.h"
#include "platform/file_errors.h"
#include "support/photo_fixtures.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using test::Bytes;

const std::string kNotAPhoto = "The file couldn't be opened as a photo; it may be damaged or not really a JPEG or PNG (";
const std::string kTooLarge =
    "The photo is too large to prepare (too many pixels). Export it smaller, or upload it from the website.";

class PreparePhoto : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    test::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path.string();
  }
  static test::DecodedJpeg decoded(const PreparedPhoto& photo) {
    auto d = test::decode_jpeg(photo.jpeg);
    EXPECT_TRUE(d.ok);
    return d;
  }
  test::TempDir dir_;
};

test::Pixels gradient(uint32_t w, uint32_t h, int channels = 3) {
  return test::make_pixels(w, h, channels, [](auto x, auto y, auto c) { return (x + 2 * y + 60 * c) & 0xFF; });
}

TEST_F(PreparePhoto, SizesOfThePartsExamples) {
  struct Case {
    uint32_t w, h;
    bool hd;
    uint32_t ew, eh;
  } cases[] = {
      {6000, 4000, false, 2048, 1365}, {13000, 1000, false, 2048, 158}, {2048, 1536, false, 2048, 1536},
      {2049, 1536, false, 2048, 1535}, {6145, 100, false, 2048, 34},    {6144, 100, false, 2048, 33},
      {4033, 100, true, 4032, 100}, {12097, 50, true, 4032, 17},
  };
  for (const auto& c : cases) {
    // Grey PNGs keep these large images quick to make.
    Bytes grey(size_t{c.w} * c.h);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 251);
    auto photo = prepare_photo(write("big.png", test::make_png(c.w, c.h, 1, grey)), c.hd);
    ASSERT_TRUE(photo.ok()) << photo.error().message();
    auto out = decoded(*photo);
    EXPECT_EQ(out.pixels.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(out.pixels.height, c.eh) << c.w << "x" << c.h;
  }
}

TEST_F(PreparePhoto, OrientationSixMakesAPortraitWithoutExif) {
  test::JpegOptions options;
  options.exif = test::exif_block({test::short_entry(0x0112, 6)});
  // Left half dark, right half light: after a quarter turn clockwise the top is dark.
  auto pixels = test::make_pixels(400, 300, 3, [](auto x, auto, auto) { return x < 200 ? 20 : 230; });
  auto photo = prepare_photo(write("turned.jpg", test::make_jpeg(pixels, options)), false);
  ASSERT_TRUE(photo.ok()) << photo.error().message();
  auto out = decoded(*photo);
  EXPECT_EQ(out.pixels.width, 300u);
  EXPECT_EQ(out.pixels.height, 400u);
  EXPECT_LT(out.pixels.samples[(10 * 300 + 150) * 3], 60);
  EXPECT_GT(out.pixels.samples[(390 * 300 + 150) * 3], 190);
  for (const auto& s : test::jpeg_segments(photo->jpeg)) EXPECT_NE(s.marker, 0xE1);
}

// A PNG may carry its eXIf chunk after the image data, past the header that
// the file's reading keeps: it turns the photo and dates it all the same.
TEST_F(PreparePhoto, PngExifChunkAfterTheImageDataCountsAsBefore) {
  // Busy enough that the image data spans several IDAT chunks.
  const auto pixels = test::make_pixels(400, 300, 3, [](auto x, auto y, auto c) { return x * 31 + y * 17 + (x * y) % 97 + c; });
  std::optional<PreparedPhoto> prepared[2];
  for (bool after : {false, true}) {
    test::PngOptions options;
    options.exif = test::exif_block({test::short_entry(0x0112, 6)}, {test::ascii_entry(0x9003, "2023:08:14 09:05:33")});
    options.exif_after_image_data = after;
    const Bytes png = test::make_png(pixels, options);
    const std::string text(png.begin(), png.end());
    ASSERT_EQ(text.find("eXIf") > text.find("IDAT"), after);
    auto photo = prepare_photo(write(after ? "after.png" : "before.png", png), false);
    ASSERT_TRUE(photo.ok()) << photo.error().message();
    EXPECT_EQ(photo->taken_at, "2023-08-14T09:05:33") << "after: " << after;
    const auto out = decoded(*photo);
    EXPECT_EQ(out.pixels.width, 300u) << "after: " << after;
    EXPECT_EQ(out.pixels.height, 400u) << "after: " << after;
    prepared[after] = std::move(*photo);
  }
  EXPECT_EQ(prepared[1]->jpeg, prepared[0]->jpeg);
}

TEST_F(PreparePhoto, ContentDecidesTheFormatAndTheStemTheName) {
  const Bytes png = test::make_png(gradient(16, 8));
  const Bytes jpeg = test::make_jpeg(gradient(16, 8));
  struct Case {
    std::string name;
    Bytes bytes;
    std::string expected;
  } cases[] = {
      {"x.jpg", png, "x.jpg"},           {"x.png", jpeg, "x.jpg"},       {"IMG_0001.PNG", png, "IMG_0001.jpg"},
      {".hidden", jpeg, ".hidden.jpg"},  {"a.b.jpeg", jpeg, "a.b.jpg"},  {"noext", png, "noext.jpg"},
  };
  for (const auto& c : cases) {
    auto photo = prepare_photo(write(c.name, c.bytes), false);
    ASSERT_TRUE(photo.ok()) << c.name << ": " << photo.error().message();
    EXPECT_EQ(photo->file_name, c.expected);
    EXPECT_EQ(photo->original_size, c.bytes.size());
    EXPECT_EQ(photo->original_sha256, test::sha256_hex(c.bytes));
  }
}

TEST_F(PreparePhoto, FormatSentences) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  Bytes truncated_header = test::make_jpeg(gradient(16, 16));
  truncated_header.resize(60);
  test::JpegOptions arithmetic;
  arithmetic.arithmetic = true;
  Bytes webp = {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B', 'P', 0, 0};
  struct Case {
    std::string name;
    Bytes bytes;
    std::string inner;
  } cases[] = {
      {"gif.jpg", gif, "The image format Gif is not supported"},
      {"webp.jpg", webp, "The image format WebP is not supported"},
      {"empty.jpg", {}, "The image format could not be determined"},
      {"text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'}, "The image format could not be determined"},
      {"arith.jpg", test::make_jpeg(gradient(16, 16), arithmetic), "Arithmetic-coded JPEG is not supported"},
  };
  for (const auto& c : cases) {
    auto photo = prepare_photo(write(c.name, c.bytes), false);
    ASSERT_FALSE(photo.ok()) << c.name;
    EXPECT_EQ(photo.error().message(), kNotAPhoto + c.inner + ")") << c.name;
    EXPECT_EQ(photo.error().find_os_error(), nullptr);
  }
  auto cut = prepare_photo(write("cut.jpg", truncated_header), false);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message().rfind(kNotAPhoto, 0), 0u) << cut.error().message();
}

TEST_F(PreparePhoto, DamagedPixelsAndTruncatedScans) {
  Bytes png = test::make_png(gradient(64, 64));
  // Damage inside the IDAT data, keeping the chunk's CRC consistent so that the
  // header reads and the pixel data fails.
  size_t idat = 0;
  for (size_t i = 8; i + 8 < png.size(); i += 12 + (png[i] << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3]))
    if (std::string(png.begin() + i + 4, png.begin() + i + 8) == "IDAT") idat = i;
  ASSERT_NE(idat, 0u);
  const size_t length = png[idat] << 24 | png[idat + 1] << 16 | png[idat + 2] << 8 | png[idat + 3];
  for (size_t i = idat + 10; i < idat + 8 + length; ++i) png[i] = 0xFF;
  uint32_t crc = static_cast<uint32_t>(::crc32(0, &png[idat + 4], static_cast<uInt>(length + 4)));
  for (int k = 0; k < 4; ++k) png[idat + 8 + length + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  auto damaged = prepare_photo(write("damaged.png", png), false);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().message().rfind("The photo couldn't be read; it may be damaged (", 0), 0u)
      << damaged.error().message();

  Bytes jpeg = test::make_jpeg(gradient(256, 256));
  jpeg.resize(jpeg.size() / 2);
  auto cut = prepare_photo(write("cut.jpg", jpeg), false);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "The photo couldn't be read; it may be damaged (Premature end of JPEG file)");
}

// Where a JPEG's coded data start: just after its (first) scan header.
size_t coded_data_start(const Bytes& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  EXPECT_LT(at + 4, jpeg.size());
  return at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
}

// libjpeg warns of damaged data and goes on, filling what it could not read
// with grey: such a photo fails, while warnings that leave every pixel whole
// let it through unchanged.
TEST_F(PreparePhoto, DamagedCodedDataFailsWhileHarmlessWarningsPass) {
  test::JpegOptions restarts;
  restarts.restart_rows = 2;
  const Bytes clean = test::make_jpeg(gradient(256, 256), restarts);
  const size_t data = coded_data_start(clean);
  test::JpegOptions progressive;
  progressive.progressive = true;
  const Bytes clean_progressive = test::make_jpeg(gradient(256, 256), progressive);

  // Valid headers, some coded data, 4 KiB of 0xFF, the end marker.
  Bytes ff_run(clean.begin(), clean.begin() + data + 100);
  ff_run.insert(ff_run.end(), 4096, 0xFF);
  ff_run.insert(ff_run.end(), {0xFF, 0xD9});
  // Stuffed 0xFF bytes: sixteen 1-bits match no code of the standard tables.
  Bytes bad_code = clean;
  for (size_t i = data; i < data + 64; i += 2) bad_code[i] = 0xFF, bad_code[i + 1] = 0x00;
  // The second restart marker numbered as the fourth.
  Bytes wrong_restart = clean;
  for (size_t i = data, seen = 0; i + 1 < wrong_restart.size(); ++i)
    if (wrong_restart[i] == 0xFF && wrong_restart[i + 1] == 0xD1 && ++seen == 1) wrong_restart[i + 1] = 0xD3;
  Bytes cut_short(clean.begin(), clean.begin() + clean.size() / 2);
  // Stray bytes between two header segments, before the frame header.
  Bytes stray_bytes = clean;
  for (size_t at = 2; at + 4 <= stray_bytes.size(); at += 2 + (stray_bytes[at + 2] << 8 | stray_bytes[at + 3]))
    if (stray_bytes[at + 1] == 0xC0) {
      stray_bytes.insert(stray_bytes.begin() + at, {0x12, 0x34, 0x56});
      break;
    }
  // A JFIF version this decoder does not know.
  Bytes jfif_3 = clean;
  ASSERT_EQ(std::string(jfif_3.begin() + 6, jfif_3.begin() + 11), std::string("JFIF\0", 5));
  jfif_3[11] = 3;
  // One bit changed in the first restart interval: its blocks after the
  // change decode from the wrong codes (and so are wrong) and run out 22
  // bytes before the interval's data do, which is all there is to tell.
  Bytes lost_place = clean;
  lost_place[data + 137] ^= 0x01;
  // Bytes an interval's blocks do not use, before the last restart number's
  // marker: the same loss of place as before the first. A restart after
  // every MCU row reaches that number.
  test::JpegOptions row_restarts;
  row_restarts.restart_rows = 1;
  Bytes before_last_restart = test::make_jpeg(gradient(256, 256), row_restarts);
  const uint8_t kRst7[] = {0xFF, 0xD7};
  auto rst7 = std::search(before_last_restart.begin() + data, before_last_restart.end(), kRst7, kRst7 + 2);
  ASSERT_NE(rst7, before_last_restart.end());
  before_last_restart.insert(rst7, 5, 0x2A);
  // Padding before the end marker, which libjpeg reads (and warns of) only
  // in a file of several scans: the image was complete before it.
  Bytes padded = clean_progressive;
  padded.insert(padded.end() - 2, 16, 0x00);

  const std::string kDamaged = "The photo couldn't be read; it may be damaged (";
  struct Case {
    std::string name;
    Bytes bytes;
    std::string failure;         // empty: prepared as the file it was made from is
    const Bytes* made_from = nullptr;
  } cases[] = {
      {"ff-run", ff_run, kDamaged + "Corrupt JPEG data: premature end of data segment)"},
      {"bad-huffman-code", bad_code, kDamaged + "Corrupt JPEG data: bad Huffman code)"},
      {"wrong-restart-marker", wrong_restart, kDamaged + "Corrupt JPEG data: found marker 0xd3 instead of RST1)"},
      {"cut-short", cut_short, kDamaged + "Premature end of JPEG file)"},
      {"bytes-before-a-restart-marker", lost_place, kDamaged + "Corrupt JPEG data: 22 extraneous bytes before marker 0xd0)"},
      {"bytes-before-the-last-restart-marker", before_last_restart,
       kDamaged + "Corrupt JPEG data: 5 extraneous bytes before marker 0xd7)"},
      {"stray-bytes", stray_bytes, "", &clean},
      {"jfif-3", jfif_3, "", &clean},
      {"padding-before-the-end-marker", padded, "", &clean_progressive},
  };
  for (const auto& c : cases) {
    auto photo = prepare_photo(write(c.name + ".jpg", c.bytes), false);
    if (c.made_from) {
      auto expected = prepare_photo(write(c.name + "-clean.jpg", *c.made_from), false);
      ASSERT_TRUE(expected.ok()) << expected.error().message();
      ASSERT_TRUE(photo.ok()) << c.name << ": " << photo.error().message();
      EXPECT_EQ(photo->jpeg, expected->jpeg) << c.name;
    } else {
      ASSERT_FALSE(photo.ok()) << c.name << " was prepared";
      EXPECT_EQ(photo.error().message(), c.failure) << c.name;
      EXPECT_EQ(photo.error().find_os_error(), nullptr) << c.name;
    }
  }
}

TEST_F(PreparePhoto, AFileCutShortIsRefusedWithoutDecodingTheRestOfTheFrame) {
  // A few hundred bytes: a frame header claiming 20,000 × 20,000 RGB pixels,
  // cut right after the scan header. Decoding the missing 400 million pixels
  // as grey before refusing the file would take many seconds.
  Bytes jpeg = test::make_jpeg(gradient(8, 8));
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) {
    if (jpeg[at + 1] == 0xC0) jpeg[at + 5] = jpeg[at + 7] = 0x4E, jpeg[at + 6] = jpeg[at + 8] = 0x20;
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  }
  ASSERT_LT(at + 4, jpeg.size());
  jpeg.resize(at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]));
  auto cut = prepare_photo(write("cut.jpg", jpeg), false);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "The photo couldn't be read; it may be damaged (Premature end of JPEG file)");
}

TEST_F(PreparePhoto, HeadersClaimingHugeImagesAreRefusedBeforeAllocating) {
  // A JPEG whose frame header claims 65,500 × 65,500 pixels.
  Bytes jpeg = test::make_jpeg(gradient(8, 8));
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0xFF, jpeg[i + 6] = 0xDC, jpeg[i + 7] = 0xFF, jpeg[i + 8] = 0xDC;
      break;
    }
  auto huge_jpeg = prepare_photo(write("huge.jpg", jpeg), false);
  ASSERT_FALSE(huge_jpeg.ok());
  EXPECT_EQ(huge_jpeg.error().message(), kTooLarge);

  // A PNG whose header claims 100,000 × 100,000 RGBA pixels (40 GB).
  Bytes png = test::make_png(gradient(8, 8, 4));
  for (int k = 0; k < 4; ++k) png[16 + k] = png[20 + k] = static_cast<uint8_t>(100000u >> (24 - 8 * k));
  uint32_t crc = static_cast<uint32_t>(::crc32(0, &png[12], 17));
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  auto huge_png = prepare_photo(write("huge.png", png), false);
  ASSERT_FALSE(huge_png.ok());
  EXPECT_EQ(huge_png.error().message(), kTooLarge);
}

// A greyscale baseline JPEG of any size in a few bytes per 32 blocks: one
// Huffman code of one bit for DC 0 and one for end-of-block, so that every
// 8 × 8 block is two zero bits (and every pixel mid-grey).
Bytes flat_grey_jpeg(uint16_t width, uint16_t height, const Bytes& exif) {
  Bytes out = {0xFF, 0xD8};
  auto segment = [&](uint8_t marker, const Bytes& payload) {
    out.insert(out.end(), {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
    out.insert(out.end(), payload.begin(), payload.end());
  };
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), exif.begin(), exif.end());
  segment(0xE1, app1);
  Bytes dqt(65, 1);
  dqt[0] = 0;
  segment(0xDB, dqt);
  segment(0xC0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
  for (uint8_t table_class : {0x00, 0x10}) {
    Bytes dht = {table_class, 1};  // one code of length 1 …
    dht.resize(17, 0);
    dht.push_back(0);  // … for symbol 0 (DC difference 0, or end of block)
    segment(0xC4, dht);
  }
  segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  const uint64_t blocks = uint64_t{(width + 7u) / 8} * ((height + 7u) / 8);
  out.resize(out.size() + (blocks * 2 + 7) / 8, 0);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A peak of resident memory says something only under the system's
// allocator: the address sanitizer's keeps freed blocks in quarantine and
// adds its shadow memory. That build still prepares the same photos.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kPeakIsMeasured = false;
#else
constexpr bool kPeakIsMeasured = true;
#endif

// What a preparation in a child process reports: its result and the
// child's peak resident memory.
struct ChildPreparation {
  bool ok = false;
  uint32_t width = 0, height = 0;
  long peak_kib = 0;
  uint64_t original_size = 0;
  char original_sha256[65] = {};
};

ChildPreparation prepare_in_child(const std::string& path) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ChildPreparation report;
    if (auto photo = prepare_photo(path, false)) {
      auto out = test::decode_jpeg(photo->jpeg);
      report = {out.ok, out.pixels.width, out.pixels.height, 0, photo->original_size, {}};
      photo->original_sha256.copy(report.original_sha256, 64);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    report.peak_kib = usage.ru_maxrss;
    (void)!::write(fds[1], &report, sizeof report);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildPreparation report;
  EXPECT_EQ(::read(fds[0], &report, sizeof report), ssize_t(sizeof report));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return report;
}

TEST_F(PreparePhoto, AHostilePhotoIsPreparedInBoundedMemory) {
  // 8 MB that decode to 2.1 billion pixels, turned a quarter: held whole
  // and then copied turned, that took 4 GB.
  const Bytes jpeg = flat_grey_jpeg(45'000, 47'000, test::exif_block({test::short_entry(0x0112, 6)}));
  const auto report = prepare_in_child(write("hostile.jpg", jpeg));
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.width, 2048u);  // upright 47,000 × 45,000, box-shrunk to 4096 × 3922, then 2048 × 1961
  EXPECT_EQ(report.height, 1961u);
  if (kPeakIsMeasured) {
    EXPECT_LT(report.peak_kib, 1L << 20) << "peak " << report.peak_kib / 1024 << " MiB";
  }
}

TEST_F(PreparePhoto, TheFileIsReadAsItIsDecodedAndHashedWhole) {
  // A small photo followed by 128 MiB of zeros (a sparse file, quick to make
  // and to read): decoding stops at the photo's end, yet the hash and the
  // size cover every byte, and the file is never held whole.
  constexpr uint64_t kTrailing = uint64_t{128} << 20;
  const Bytes zeros(size_t{1} << 20);
  for (const Bytes& photo : {test::make_jpeg(gradient(300, 200)), test::make_png(gradient(300, 200))}) {
    const std::string path = write("long", photo);
    ASSERT_EQ(::truncate(path.c_str(), off_t(photo.size() + kTrailing)), 0);
    Sha256 whole;
    whole.update(photo);
    for (uint64_t i = 0; i < kTrailing / zeros.size(); ++i) whole.update(zeros);
    const auto report = prepare_in_child(path);
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.width, 300u);
    EXPECT_EQ(report.original_size, photo.size() + kTrailing);
    EXPECT_EQ(std::string(report.original_sha256), whole.hex());
    if (kPeakIsMeasured) {
      EXPECT_LT(report.peak_kib, 64L << 10) << "peak " << report.peak_kib / 1024 << " MiB";
    }
  }
}

TEST_F(PreparePhoto, ReadFailuresCarryTheOperatingSystemError) {
  const std::string missing = (dir_ / "gone.jpg").string();
  auto photo = prepare_photo(missing, false);
  ASSERT_FALSE(photo.ok());
  EXPECT_EQ(photo.error().message(), "couldn't read " + missing);
  ASSERT_NE(photo.error().find_os_error(), nullptr);
  EXPECT_EQ(photo.error().find_os_error()->code, ENOENT);
  EXPECT_EQ(file_busy_reason(photo.error()), std::nullopt);

  auto folder = prepare_photo(dir_.path().string(), false);
  ASSERT_FALSE(folder.ok());
  ASSERT_NE(folder.error().find_os_error(), nullptr);
  EXPECT_EQ(folder.error().find_os_error()->code, EISDIR);

  const std::string fifo = (dir_ / "pipe.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = prepare_photo(fifo, false);  // must not block
  ASSERT_FALSE(pipe.ok());
  EXPECT_NE(pipe.error().find_os_error(), nullptr);
}

TEST_F(PreparePhoto, AlphaSixteenBitPaletteAndInterlacedPngs) {
  // Fully transparent RGBA: all white.
  auto clear = prepare_photo(write("clear.png", test::make_png(test::make_pixels(9, 9, 4, [](auto, auto, auto c) {
                                                      return c == 3 ? 0 : 10;
                                                    }))), false);
  ASSERT_TRUE(clear.ok()) << clear.error().message();
  for (uint8_t v : decoded(*clear).pixels.samples) ASSERT_EQ(v, 255);

  // 16-bit RGB with one flat colour: (65535, 129, 128) → (255, 1, 0), within the encoder's error.
  Bytes wide;
  for (int i = 0; i < 16 * 16; ++i) wide.insert(wide.end(), {0xFF, 0xFF, 0x00, 0x81, 0x00, 0x80});
  test::PngOptions sixteen;
  sixteen.depth = 16;
  auto deep = prepare_photo(write("deep.png", test::make_png(16, 16, 3, wide, sixteen)), false);
  ASSERT_TRUE(deep.ok()) << deep.error().message();
  auto px = decoded(*deep).pixels.samples;
  EXPECT_NEAR(px[0], 255, 3);
  EXPECT_NEAR(px[1], 1, 3);
  EXPECT_NEAR(px[2], 0, 3);

  // Palette with tRNS: index 1 fully transparent turns white.
  auto palette = prepare_photo(
      write("palette.png", test::make_palette_png(8, 8, Bytes(64, 1), {0, 0, 0, 0, 0, 0}, {255, 0})), false);
  ASSERT_TRUE(palette.ok()) << palette.error().message();
  for (uint8_t v : decoded(*palette).pixels.samples) ASSERT_EQ(v, 255);

  // Interlaced and plain PNGs of the same pixels give the same JPEG.
  test::PngOptions interlaced;
  interlaced.interlaced = true;
  auto a = prepare_photo(write("i.png", test::make_png(gradient(40, 30), interlaced)), false);
  auto b = prepare_photo(write("p.png", test::make_png(gradient(40, 30))), false);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->jpeg, b->jpeg);
}

TEST_F(PreparePhoto, CmykAndProgressiveJpegs) {
  // Pure red stored as Adobe's inverted CMYK (C=0, M=Y=255, K=0 → 255, 0, 0, 255).
  auto cmyk = test::make_pixels(16, 16, 4, [](auto, auto, auto c) { return c == 0 || c == 3 ? 255 : 0; });
  test::JpegOptions adobe;
  adobe.cmyk_adobe = true;
  auto red = prepare_photo(write("cmyk.jpg", test::make_jpeg(cmyk, adobe)), false);
  ASSERT_TRUE(red.ok()) << red.error().message();
  auto px = decoded(*red).pixels.samples;
  EXPECT_GT(px[0], 240);
  EXPECT_LT(px[1], 15);
  EXPECT_LT(px[2], 15);

  test::JpegOptions progressive;
  progressive.progressive = true;
  progressive.quality = 100;
  auto p = prepare_photo(write("prog.jpg", test::make_jpeg(gradient(50, 40), progressive)), false);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(decoded(*p).pixels.width, 50u);
}

// An RGB display profile with a well-formed header (libpng checks it) and no tags.
Bytes icc_profile(uint32_t size) {
  Bytes icc(size);
  for (size_t i = 132; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i % 253);
  auto put = [&](size_t at, std::string_view text) { std::copy(text.begin(), text.end(), icc.begin() + at); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) icc[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  put32(0, size);
  put32(8, 0x02100000);
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  put32(68, 0x0000F6D6), put32(72, 0x00010000), put32(76, 0x0000D32D);  // D50
  put32(128, 0);                                                          // no tags
  return icc;
}

TEST_F(PreparePhoto, IccProfileIsCarriedOver) {
  const Bytes icc = icc_profile(70'000);
  test::JpegOptions jpeg;
  jpeg.icc = icc;
  test::PngOptions png;
  png.icc = icc;
  for (const auto& bytes : {test::make_jpeg(gradient(16, 16), jpeg), test::make_png(gradient(16, 16), png)}) {
    auto photo = prepare_photo(write("icc", bytes), false);
    ASSERT_TRUE(photo.ok()) << photo.error().message();
    int chunks = 0;
    Bytes carried;
    for (const auto& s : test::jpeg_segments(photo->jpeg))
      if (s.marker == 0xE2) ++chunks, carried.insert(carried.end(), s.payload.begin() + 14, s.payload.end());
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(carried, icc);
  }
}

// A PNG's profile is the iCCP chunk's bytes as they are, whatever its header says.
TEST_F(PreparePhoto, PngProfileIsCarriedAsStored) {
  Bytes short_header = icc_profile(3000);
  short_header[2] = 0x03, short_header[3] = 0xE8;  // claims 1,000 bytes
  Bytes grey = icc_profile(700);
  std::copy_n("GRAY", 4, grey.begin() + 16);  // a grey profile on an RGB image
  Bytes garbage(500);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const Bytes& profile : {short_header, grey, garbage}) {
    auto photo = prepare_photo(write("icc.png", test::with_iccp_chunk(test::make_png(gradient(16, 16)), profile)), false);
    ASSERT_TRUE(photo.ok()) << photo.error().message();
    Bytes carried;
    for (const auto& s : test::jpeg_segments(photo->jpeg))
      if (s.marker == 0xE2) carried.insert(carried.end(), s.payload.begin() + 14, s.payload.end());
    EXPECT_EQ(carried, profile);
  }
  // A chunk whose data is damaged carries no profile.
  Bytes damaged = test::with_iccp_chunk(test::make_png(gradient(16, 16)), garbage);
  damaged[33 + 8 + 7] ^= 0x55;
  auto photo = prepare_photo(write("damaged-icc.png", damaged), false);
  ASSERT_TRUE(photo.ok()) << photo.error().message();
  for (const auto& s : test::jpeg_segments(photo->jpeg)) EXPECT_NE(s.marker, 0xE2);
}

TEST_F(PreparePhoto, TimesFromExifAndTheFile) {
  test::JpegOptions options;
  options.exif = test::exif_block({}, {test::ascii_entry(0x9003, "2023:08:14 09:05:33")});
  const std::string path = write("timed.jpg", test::make_jpeg(gradient(16, 16), options));
  timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  auto photo = prepare_photo(path, true);
  ASSERT_TRUE(photo.ok());
  EXPECT_EQ(photo->taken_at, "2023-08-14T09:05:33");
  EXPECT_TRUE(photo->file_modified_at.has_value());
  auto fresh = prepare_photo(write("fresh.jpg", test::make_jpeg(gradient(16, 16))), true);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->taken_at, std::nullopt);
  EXPECT_EQ(fresh->file_modified_at, std::nullopt);
}

TEST_F(PreparePhoto, SameBytesEveryTime) {
  // The encoder's output is fixed by its rules; this pins it for one small PNG.
  const std::string path = write("golden.png", test::make_png(gradient(2100, 37)));
  auto first = prepare_photo(path, false);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(test::sha256_hex(first->jpeg), "0e2f11e968865541e9f42365575f2e293082d9ce885b514373ff8117e520ea74");
}

// Mutated photos must give a sentence, never a crash, a hang or a leak.
TEST_F(PreparePhoto, MutatedFilesNeverCrash) {
  std::mt19937 random(99);
  test::JpegOptions progressive;
  progressive.progressive = true;
  const Bytes seeds[] = {test::make_jpeg(gradient(40, 24)), test::make_jpeg(gradient(24, 40), progressive),
                         test::make_png(gradient(30, 20, 4)), test::make_png(gradient(20, 30, 1))};
  for (int round = 0; round < 400; ++round) {
    Bytes input = seeds[round % 4];
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < flips; ++i) input[random() % input.size()] = static_cast<uint8_t>(random());
    if (round % 5 == 0) input.resize(random() % input.size());
    auto photo = prepare_photo(write("fuzz", input), false);
    if (!photo.ok()) {
      EXPECT_FALSE(photo.error().message().empty());
    }
  }
}

}  // namespace
}  // namespace quorilo
