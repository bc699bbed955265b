#pragma once
// Real photo files made in the test with libjpeg and libpng, EXIF blocks
// built byte by byte, and a libjpeg decoder to look at what we produce.

#include <cstdint>
#include <string>
#include <vector>

namespace quorilo::test {

using Bytes = std::vector<uint8_t>;

// Interleaved 8-bit samples.
struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;
  std::vector<uint8_t> samples;
};

// A width × height image whose sample (x, y, c) is f(x, y, c).
template <class F>
Pixels make_pixels(uint32_t width, uint32_t height, int channels, F f) {
  Pixels p{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) p.samples[(size_t{y} * width + x) * channels + c] = static_cast<uint8_t>(f(x, y, c));
  return p;
}

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool arithmetic = false;
  bool cmyk_adobe = false;  // pixels are 4-channel CMYK, stored inverted as Adobe does
  bool full_chroma = false; // 4:4:4 instead of libjpeg's default 4:2:0
  int restart_rows = 0;      // a restart marker after every this many MCU rows (0: none)
  Bytes exif;               // TIFF block for an APP1 "Exif" segment
  Bytes icc;                // ICC profile for APP2 segments
};
// channels: 1 (grey) or 3 (RGB), or 4 with cmyk_adobe.
Bytes make_jpeg(const Pixels& pixels, const JpegOptions& options = {});

struct PngOptions {
  int depth = 8;           // 8 or 16 (16-bit samples are given big-endian, two bytes each)
  bool interlaced = false;
  Bytes exif;              // TIFF block for an eXIf chunk
  bool exif_after_image_data = false;  // the eXIf chunk after the IDAT chunks instead of before
  Bytes icc;               // profile for an iCCP chunk
};
// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA. For depth 16 `samples` holds 2 bytes per sample.
Bytes make_png(uint32_t width, uint32_t height, int channels, const Bytes& samples, const PngOptions& options = {});
Bytes make_png(const Pixels& pixels, const PngOptions& options = {});

// A palette PNG (bit depth 8) with an optional tRNS chunk.
Bytes make_palette_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& rgb_palette, const std::vector<uint8_t>& alphas);

// `png` with an iCCP chunk holding `profile` (zlib-compressed, name "icc")
// inserted after IHDR, written byte by byte: libpng's writer would refuse a
// profile whose header it does not like.
Bytes with_iccp_chunk(const Bytes& png, const Bytes& profile);

// A TIFF block as EXIF carries it.
struct ExifEntry {
  uint16_t tag = 0;
  uint16_t type = 2;  // ASCII
  uint32_t count = 0;
  Bytes value;        // count × type size bytes; stored inline when 4 bytes or fewer
};
Bytes exif_block(const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& exif_ifd = {},
                 bool big_endian = false);
ExifEntry ascii_entry(uint16_t tag, const std::string& text);  // text + NUL
ExifEntry short_entry(uint16_t tag, uint16_t value, bool big_endian = false);

// Decoded with libjpeg: RGB (or grey) samples; warnings counted.
struct DecodedJpeg {
  Pixels pixels;
  int warnings = 0;
  bool ok = false;
};
DecodedJpeg decode_jpeg(const Bytes& jpeg);

// A segment of a JPEG file up to the start of the scan data.
struct JpegSegment {
  uint8_t marker = 0;
  Bytes payload;
};
std::vector<JpegSegment> jpeg_segments(const Bytes& jpeg);

}  // namespace quorilo::test
