// PNG decoding with libpng. libpng reports errors by longjmp, so every call
// into it happens in a small function below whose frame holds no C++ object
// with a destructor. All of libpng's allocations, and the pixel buffer, are
// counted against one limit.

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "imaging/jpeg_encode.h"
#include "imaging/photo_decoder.h"
#include "imaging/png_chunks.h"

namespace quorilo {
namespace {

constexpr size_t kAllocationHeader = 16;  // keeps the blocks 16-byte aligned
constexpr png_uint_32 kLargestSide = 0x7FFFFFFF;  // the format's own bound

struct PngState {
  png_structp png;
  png_infop info;
  PhotoInput* input;
  const uint8_t* piece;  // the input's current piece, read up to `at`
  size_t piece_size;
  size_t at;
  uint64_t allocated;
  bool limit_reached;
  char message[256];
};

png_voidp counted_malloc(png_structp png, png_alloc_size_t size) {
  auto* s = static_cast<PngState*>(png_get_mem_ptr(png));
  if (size > kPngAllocationLimit - s->allocated) {
    s->limit_reached = true;
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(std::malloc(size + kAllocationHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  s->allocated += size;
  return block + kAllocationHeader;
}

void counted_free(png_structp png, png_voidp pointer) {
  if (!pointer) return;
  auto* s = static_cast<PngState*>(png_get_mem_ptr(png));
  auto* block = static_cast<uint8_t*>(pointer) - kAllocationHeader;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  s->allocated -= size;
  std::free(block);
}

void on_error(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  std::strncpy(s->message, message, sizeof s->message - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_from_input(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  while (length > 0) {
    if (s->at == s->piece_size) {
      const std::span<const uint8_t> piece = s->input->next();
      if (piece.empty()) png_error(png, "Read past end of file");
      s->piece = piece.data(), s->piece_size = piece.size(), s->at = 0;
    }
    const size_t n = std::min(length, s->piece_size - s->at);
    std::memcpy(out, s->piece + s->at, n);
    out += n, length -= n, s->at += n;
  }
}

// --- the frames libpng may jump out of: plain C data only ------------------

bool create(PngState* s) {
  s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, on_error, on_warning, s, counted_malloc, counted_free);
  if (!s->png) return false;
  s->info = png_create_info_struct(s->png);
  return s->info != nullptr;
}

bool read_header(PngState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, s, read_from_input);
  png_set_user_limits(s->png, kLargestSide, kLargestSide);
  png_set_chunk_malloc_max(s->png, kPngAllocationLimit);
  png_read_info(s->png, s->info);
  const int color_type = png_get_color_type(s->png, s->info);
  const int bit_depth = png_get_bit_depth(s->png, s->info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
  if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
  if (bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(s->png);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  return true;
}

bool read_image(PngState* s, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_image(s->png, rows);
  return true;
}

bool read_row(PngState* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

// ---------------------------------------------------------------------------

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Inflates a zlib stream whole. A profile longer than a JPEG can carry is
// kept only up to one byte past that length (the encoder refuses it all the
// same), while the rest is still inflated to check the stream; a stream that
// is damaged, cut short or inflates past the decoder's allocation limit gives none.
std::optional<std::vector<uint8_t>> inflate_profile(std::span<const uint8_t> compressed) {
  constexpr size_t kKept = kIccChunkBytes * kMaxIccChunks + 1;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  std::vector<uint8_t> profile;
  uint8_t chunk[1 << 16];
  uint64_t total = 0;
  int status = Z_OK;
  while (status == Z_OK && total <= kPngAllocationLimit) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    status = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    total += produced;
    profile.insert(profile.end(), chunk, chunk + std::min(produced, kKept - std::min(kKept, profile.size())));
    if (status == Z_BUF_ERROR || (status == Z_OK && produced == 0 && zs.avail_in == 0)) break;  // cut short
  }
  inflateEnd(&zs);
  if (status != Z_STREAM_END || total > kPngAllocationLimit) return std::nullopt;
  return profile;
}

// The decompressed bytes of the first iCCP chunk before the image data, as
// they are: libpng's own reading checks the profile's header against the
// image and shortens or drops it. `header` is the file's start, up to the
// image data at least. None when there is no such chunk or it is damaged.
std::vector<uint8_t> iccp_profile(std::span<const uint8_t> header) {
  MemorySource source(header);
  const auto found = find_png_chunk(source, "iCCP", PngChunkPlace::BeforeImageData);
  if (!found) return {};
  // The CRC covers the type and the data.
  const auto chunk = header.subspan(found->offset - 4, 4 + found->length);
  if (crc32(0, chunk.data(), static_cast<uInt>(chunk.size())) != be32(&header[found->offset + found->length])) return {};
  const auto data = chunk.subspan(4);
  // A name of 1 to 79 bytes, its terminating zero, compression method 0.
  const auto name_end = std::find(data.begin(), data.begin() + std::min<size_t>(data.size(), 80), 0);
  if (name_end == data.begin() || name_end == data.end() || name_end + 1 == data.end() || name_end[1] != 0) return {};
  auto profile = inflate_profile(data.subspan(size_t(name_end - data.begin()) + 2));
  return profile ? std::move(*profile) : std::vector<uint8_t>{};
}

class PngDecoder final : public PhotoDecoder {
 public:
  explicit PngDecoder(std::unique_ptr<PngState> state) : s_(std::move(state)) {}
  ~PngDecoder() override { png_destroy_read_struct(&s_->png, &s_->info, nullptr); }

  uint32_t width() const override { return png_get_image_width(s_->png, s_->info); }
  uint32_t height() const override { return png_get_image_height(s_->png, s_->info); }

  std::vector<uint8_t> icc_profile() override { return iccp_profile(s_->input->header()); }

  int channels() const override { return png_get_channels(s_->png, s_->info); }
  int depth() const override { return png_get_bit_depth(s_->png, s_->info); }

  std::optional<DecodeError> decode(LineSink& sink) override {
    const uint64_t row_bytes = uint64_t{width()} * channels() * (depth() / 8);
    const uint64_t room = kPngAllocationLimit - s_->allocated;
    if (row_bytes == 0 || height() > room / row_bytes) return DecodeError{true, "Image exceeds the memory limit"};
    // The whole image counts against the limit, as if it were held: libpng's
    // own allocations while reading share what is left.
    const uint64_t image_bytes = row_bytes * height();
    s_->allocated += image_bytes;
    const bool ok = png_get_interlace_type(s_->png, s_->info) == PNG_INTERLACE_NONE ? stream_rows(sink)
                                                                                    : whole_image(sink, row_bytes);
    s_->allocated -= image_bytes;
    if (!ok) return DecodeError{s_->limit_reached || !s_->message[0], s_->message[0] ? s_->message : kNoMemory};
    return std::nullopt;
  }

 private:
  static constexpr const char* kNoMemory = "Not enough memory for the decoded image";

  bool stream_rows(LineSink& sink) {
    auto row = Image::allocate(width(), 1, channels(), depth());
    if (!row) return false;
    for (uint32_t y = 0; y < height(); ++y) {
      if (!read_row(s_.get(), row->bytes())) return false;
      sink.line(row->bytes());
    }
    return true;
  }

  // An interlaced image is complete only after its last pass.
  bool whole_image(LineSink& sink, uint64_t row_bytes) {
    auto image = Image::allocate(width(), height(), channels(), depth());
    if (!image) return false;
    std::vector<png_bytep> rows(height());
    for (uint32_t y = 0; y < height(); ++y) rows[y] = image->bytes() + y * row_bytes;
    if (!read_image(s_.get(), rows.data())) return false;
    feed_lines(*image, sink);
    return true;
  }

  std::unique_ptr<PngState> s_;
};

// Keeps the data of the eXIf chunk, which may come after the image data,
// where the header does not reach: the orientation is needed before the
// rows are decoded. It is read at its offset, and kept no longer than a header.
void keep_exif_chunk(PhotoInput& input) {
  const auto chunk = find_png_chunk(input.source(), "eXIf", PngChunkPlace::BeforeEnd);
  if (!chunk || chunk->length > kHeaderKept) return;
  std::vector<uint8_t> block(chunk->length);
  if (input.source().read_at(chunk->offset, block) == block.size()) input.keep_exif(std::move(block));
}

}  // namespace

Result<std::unique_ptr<PhotoDecoder>> open_png_decoder(PhotoInput& input) {
  auto state = std::make_unique<PngState>();
  std::memset(state.get(), 0, sizeof(PngState));
  state->input = &input;
  const bool read = create(state.get()) && read_header(state.get());
  input.header_ends_at(input.position() - (state->piece_size - state->at));
  if (read) {
    keep_exif_chunk(input);
    return std::unique_ptr<PhotoDecoder>(std::make_unique<PngDecoder>(std::move(state)));
  }
  std::string text = state->message[0] ? state->message : "Out of memory";
  png_destroy_read_struct(&state->png, &state->info, nullptr);
  return Error(text);
}

}  // namespace quorilo
