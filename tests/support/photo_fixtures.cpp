/*
 * Builds image fixtures in memory. make_jpeg and make_png drive libjpeg and libpng with their
 * error paths rerouted through setjmp and longjmp, and write_png serves both the plain and the
 * palette PNG makers through a setup callback. with_iccp_chunk and exif_block assemble chunk and
 * TIFF bytes by hand with put16 and put32. decode_jpeg reads a JPEG back to samples while counting
 * warnings, and jpeg_segments splits out the marker segments before the scan.
 */
#include "support/photo_fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace quorilo::test {
namespace {

// libjpeg's error manager with a jump target added; cinfo->err points at pub, the first member, so
// jpeg_jump can cast back to the whole struct.
struct ThrowingJpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which ends the process, with a longjmp to the setjmp
// armed by the caller.
void jpeg_jump(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ThrowingJpegError*>(cinfo->err)->jump, 1); }

// Appends the low 16 bits of v in the chosen order, e.g. 0x1234 gives 12 34 big-endian and 34 12
// little-endian.
void put16(Bytes& out, uint32_t v, bool big) {
  if (big) out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v));
  else out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
// Two put16 halves, high half first when big: 8 big-endian gives 00 00 00 08.
void put32(Bytes& out, uint32_t v, bool big) {
  if (big) put16(out, v >> 16, true), put16(out, v & 0xFFFF, true);
  else put16(out, v & 0xFFFF, false), put16(out, v >> 16, false);
}

// Test-side writers: a failure here is a broken test, so plain C control flow suffices.
bool write_jpeg(j_compress_ptr c, ThrowingJpegError* err, const Pixels& p, const JpegOptions& o, unsigned char** out,
                unsigned long* size) {
  // Nonzero only when jpeg_jump fires from a libjpeg call below; the caller still destroys c and
  // frees out.
  if (setjmp(err->jump)) return false;
  jpeg_create_compress(c);
  jpeg_mem_dest(c, out, size);
  c->image_width = p.width;
  c->image_height = p.height;
  c->input_components = p.channels;
  // jpeg_set_defaults picks the stored colour space from in_color_space, so the YCCK override must
  // come after it.
  c->in_color_space = o.cmyk_adobe ? JCS_CMYK : p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(c);
  if (o.cmyk_adobe) jpeg_set_colorspace(c, JCS_YCCK);
  jpeg_set_quality(c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(c);
  // Luma sampled 1x1 like the chroma components gives 4:4:4 instead of the default 2x2.
  if (o.full_chroma) c->comp_info[0].h_samp_factor = c->comp_info[0].v_samp_factor = 1;
  c->arith_code = o.arithmetic ? TRUE : FALSE;
  c->restart_in_rows = o.restart_rows;
  // Markers may only be written between jpeg_start_compress and the first scanline.
  jpeg_start_compress(c, TRUE);
  if (!o.exif.empty()) {
    // APP1 payload: the Exif identifier, two zero pad bytes, then the TIFF block.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), o.exif.begin(), o.exif.end());
    jpeg_write_marker(c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  // libjpeg spreads the profile over as many APP2 markers as it needs.
  if (!o.icc.empty()) jpeg_write_icc_profile(c, o.icc.data(), static_cast<unsigned>(o.icc.size()));
  while (c->next_scanline < c->image_height) {
    // Row offset is scanline * width * channels samples.
    JSAMPROW row = const_cast<JSAMPROW>(&p.samples[size_t{c->next_scanline} * p.width * p.channels]);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

struct PngSink {
  Bytes bytes;
};
// libpng hands each block of output here; the bytes collect in the PngSink registered as the io
// pointer.
void png_sink_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}
void png_sink_flush(png_structp) {}

using PngSetup = void (*)(png_structp, png_infop, const void*);

// Shared PNG writer: row_bytes is the stride into samples, and setup lets a caller add chunks such
// as PLTE before png_write_info.
Bytes write_png(uint32_t width, uint32_t height, int color_type, int depth, const Bytes& samples, size_t row_bytes,
                const PngOptions& o, PngSetup setup, const void* setup_data) {
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng longjmps here on any error; the structs are destroyed before throwing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("test PNG could not be written");
  }
  png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
  // Level 1 writes quickly; the decoded pixels are the same at any level.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, depth, color_type,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (setup) setup(png, info, setup_data);
  if (!o.icc.empty())
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, o.icc.data(), static_cast<png_uint_32>(o.icc.size()));
  const auto set_exif = [&] {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(o.exif.size()), const_cast<png_bytep>(o.exif.data()));
  };
  // Set before png_write_info, the eXIf chunk goes out ahead of IDAT.
  if (!o.exif.empty() && !o.exif_after_image_data) set_exif();
  png_write_info(png, info);
  // What the info gains after its header is written, png_write_end writes after the image data.
  if (!o.exif.empty() && o.exif_after_image_data) set_exif();
  std::vector<png_bytep> rows(height);
  // Each row starts y * row_bytes into samples, e.g. 60 bytes apart for a 10-pixel 16-bit RGB row.
  for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(samples.data() + y * row_bytes);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

// Any channel count other than 1 to 3 becomes RGBA.
int png_color_type(int channels) {
  switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGBA;
  }
}

}  // namespace

// Arms the jumping error manager before write_jpeg creates the compressor; out, allocated by
// jpeg_mem_dest, is freed whether or not writing succeeded.
Bytes make_jpeg(const Pixels& pixels, const JpegOptions& options) {
  jpeg_compress_struct c{};
  ThrowingJpegError err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_jump;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = write_jpeg(&c, &err, pixels, options, &out, &size);
  // Copied before destroy and free release the buffer out points into.
  Bytes bytes = ok ? Bytes(out, out + size) : Bytes{};
  jpeg_destroy_compress(&c);
  std::free(out);
  if (!ok) throw std::runtime_error("test JPEG could not be written");
  return bytes;
}

Bytes make_png(uint32_t width, uint32_t height, int channels, const Bytes& samples, const PngOptions& options) {
  // Stride in bytes, e.g. width 4, 3 channels, depth 16 gives 4 * 3 * 2 = 24.
  const size_t row_bytes = size_t{width} * channels * (options.depth / 8);
  return write_png(width, height, png_color_type(channels), options.depth, samples, row_bytes, options, nullptr,
                   nullptr);
}

Bytes make_png(const Pixels& pixels, const PngOptions& options) {
  // Pixels hold 8-bit samples, so depth is forced to 8 whatever options say.
  PngOptions eight = options;
  eight.depth = 8;
  return make_png(pixels.width, pixels.height, pixels.channels, pixels.samples, eight);
}

Bytes make_palette_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& rgb_palette, const std::vector<uint8_t>& alphas) {
  // The setup lambda captures nothing so it converts to PngSetup; the vectors reach it through
  // this struct as setup_data.
  struct Palette {
    const std::vector<uint8_t>* rgb;
    const std::vector<uint8_t>* alphas;
  } palette{&rgb_palette, &alphas};
  auto setup = [](png_structp png, png_infop info, const void* data) {
    auto* p = static_cast<const Palette*>(data);
    std::vector<png_color> colors;
    // Groups bytes into RGB triples and drops an incomplete tail: 7 bytes give 2 colours.
    for (size_t i = 0; i + 2 < p->rgb->size(); i += 3) colors.push_back({(*p->rgb)[i], (*p->rgb)[i + 1], (*p->rgb)[i + 2]});
    png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
    // tRNS is written only when alphas are given; alpha i applies to palette entry i.
    if (!p->alphas->empty())
      png_set_tRNS(png, info, const_cast<png_bytep>(p->alphas->data()), static_cast<int>(p->alphas->size()), nullptr);
  };
  // One byte per index, so the stride is width; default options mean no ICC, EXIF or interlace.
  return write_png(width, height, PNG_COLOR_TYPE_PALETTE, 8, indices, width, PngOptions{}, setup, &palette);
}

Bytes with_iccp_chunk(const Bytes& png, const Bytes& profile) {
  Bytes data = {'i', 'c', 'c', 0, 0};  // name, NUL, compression method 0
  // compressBound is zlib's worst case; compress then shrinks packed to the length actually used.
  uLongf packed = compressBound(static_cast<uLong>(profile.size()));
  Bytes compressed(packed);
  if (compress(compressed.data(), &packed, profile.data(), static_cast<uLong>(profile.size())) != Z_OK)
    throw std::runtime_error("test profile could not be compressed");
  data.insert(data.end(), compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(packed));
  Bytes chunk;
  // Length counts the data only; the CRC covers type and data, hence skipping the 4 length bytes.
  put32(chunk, static_cast<uint32_t>(data.size()), true);
  chunk.insert(chunk.end(), {'i', 'C', 'C', 'P'});
  chunk.insert(chunk.end(), data.begin(), data.end());
  put32(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))), true);
  constexpr size_t kAfterIhdr = 8 + 12 + 13;  // signature, then IHDR's length, type, 13 bytes and CRC
  // IHDR is always the first chunk in PNG, so the new chunk lands right after it.
  Bytes out(png.begin(), png.begin() + kAfterIhdr);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + kAfterIhdr, png.end());
  return out;
}

// Offsets count from the TIFF header: IFD0 at 8, each IFD taking 2 + 12 per entry + 4 bytes. Two
// IFD0 entries plus the pointer put the Exif IFD at 8 + 2 + 36 + 4 = 50, and with one Exif entry
// the out-of-line values start at 50 + 18 = 68.
Bytes exif_block(const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& exif_ifd, bool big) {
  // Layout: header, IFD0, Exif IFD, then the values that do not fit inline.
  const uint32_t ifd0_entries = static_cast<uint32_t>(ifd0.size() + (exif_ifd.empty() ? 0 : 1));
  const uint32_t ifd0_at = 8;
  const uint32_t exif_at = ifd0_at + 2 + 12 * ifd0_entries + 4;
  uint32_t data_at = exif_at + (exif_ifd.empty() ? 0 : 2 + 12 * static_cast<uint32_t>(exif_ifd.size()) + 4);
  Bytes out, data;
  out.push_back(big ? 'M' : 'I'), out.push_back(big ? 'M' : 'I');
  put16(out, 42, big);
  put32(out, ifd0_at, big);
  auto write_ifd = [&](std::vector<ExifEntry> entries, bool with_pointer) {
    // The Exif IFD pointer, type LONG with count 1, goes last in IFD0 and holds exif_at.
    if (with_pointer) entries.push_back({0x8769, 4, 1, {}});
    put16(out, static_cast<uint32_t>(entries.size()), big);
    for (const auto& e : entries) {
      put16(out, e.tag, big);
      put16(out, e.type, big);
      put32(out, e.count, big);
      if (e.tag == 0x8769 && with_pointer && e.value.empty()) {
        put32(out, exif_at, big);
      } else if (e.value.size() <= 4) {
        Bytes inline_value = e.value;
        inline_value.resize(4, 0);
        out.insert(out.end(), inline_value.begin(), inline_value.end());
      } else {
        put32(out, data_at + static_cast<uint32_t>(data.size()), big);
        data.insert(data.end(), e.value.begin(), e.value.end());
      }
    }
    put32(out, 0, big);  // no next directory
  };
  write_ifd(ifd0, !exif_ifd.empty());
  if (!exif_ifd.empty()) write_ifd(exif_ifd, false);
  // The data area follows both IFDs, where data_at pointed.
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Type 2 is ASCII and the count includes the NUL, so "ab" gives count 3 and stays inline.
ExifEntry ascii_entry(uint16_t tag, const std::string& text) {
  Bytes value(text.begin(), text.end());
  value.push_back(0);
  return {tag, 2, static_cast<uint32_t>(value.size()), value};
}

// Type 3 is SHORT, written in the block's byte order so it reads back correctly inline.
ExifEntry short_entry(uint16_t tag, uint16_t value, bool big) {
  Bytes bytes;
  put16(bytes, value, big);
  return {tag, 3, 1, bytes};
}

// Errors longjmp back, leaving ok false with whatever was read; emit_message counts only warnings
// (negative levels) and prints nothing.
DecodedJpeg decode_jpeg(const Bytes& jpeg) {
  DecodedJpeg result;
  jpeg_decompress_struct d{};
  ThrowingJpegError err{};
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_jump;
  err.pub.emit_message = [](j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
  };
  Pixels& p = result.pixels;
  if (!setjmp(err.jump)) {
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    p.width = d.output_width;
    p.height = d.output_height;
    p.channels = d.output_components;
    p.samples.resize(size_t{p.width} * p.height * p.channels);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &p.samples[size_t{d.output_scanline} * p.width * p.channels];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    result.ok = true;
  }
  result.warnings = static_cast<int>(err.pub.num_warnings);
  jpeg_destroy_decompress(&d);
  return result;
}

// Each segment is 0xFF, a marker byte, then a big-endian length that counts its own two bytes; the
// walk stops at a non-0xFF byte, a truncated length, or after SOS, whose entropy data has no
// length.
std::vector<JpegSegment> jpeg_segments(const Bytes& jpeg) {
  std::vector<JpegSegment> segments;
  size_t pos = 0;
  while (pos + 1 < jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t marker = jpeg[pos + 1];
    pos += 2;
    // SOI has no length field.
    if (marker == 0xD8) {
      segments.push_back({marker, {}});
      continue;
    }
    if (pos + 2 > jpeg.size()) break;
    const size_t length = size_t{jpeg[pos]} << 8 | jpeg[pos + 1];
    // Payload skips the length bytes: length 16 gives 14 payload bytes.
    segments.push_back({marker, Bytes(jpeg.begin() + pos + 2, jpeg.begin() + pos + length)});
    pos += length;
    if (marker == 0xDA) break;
  }
  return segments;
}

}  // namespace quorilo::test
