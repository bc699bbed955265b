// JPEG decoding with libjpeg's classic API. libjpeg reports errors by
// longjmp, so every call into it happens in a small function below whose
// frame holds no C++ object with a destructor; the C++ side only looks at
// the plain state those functions leave behind.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/photo_decoder.h"

namespace quorilo {
namespace {

// A hostile progressive file can hold thousands of tiny scans, each costing
// a pass over the whole image.
constexpr int kMaxScans = 500;

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;
};

// libjpeg's source of bytes, fed from the photo's input piece by piece.
struct JpegSource {
  jpeg_source_mgr pub;
  PhotoInput* input;
};

struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress;
  JpegSource source;
};

void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  err->code = err->pub.msg_code;
  (*err->pub.format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings that some of the image's coded data are missing or cannot be
// decoded: libjpeg goes on and fills what it could not read with grey, which
// would send a flat grey picture as if it were the photo. A file cut short is
// one of them; stopping at once also spares decoding the rest of the frame,
// which for a few hundred bytes claiming a huge one would take many seconds
// and gigabytes. Bytes left over before a restart marker are another: the
// interval before it ran out of blocks before its data ran out, so its
// blocks were decoded from the wrong codes. Bytes before any other marker
// pass, as stray bytes between segments or padding before the end of the
// image, and so do warnings that leave the pixels whole (an unknown JFIF
// version or Adobe transform, a bad ICC marker).
bool pixels_are_damaged(const jpeg_error_mgr& err) {
  switch (err.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_ARITH_BAD_CODE: return true;
    case JWRN_EXTRANEOUS_DATA: {
      const int marker = err.msg_parm.i[1];
      return marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
    }
    default: return false;
  }
}

void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  if (pixels_are_damaged(*cinfo->err)) on_error(cinfo);
  ++cinfo->err->num_warnings;
}

void on_progress(j_common_ptr cinfo) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "More than %d scans", kMaxScans);
  std::longjmp(err->jump, 1);
}

// --- the frames libjpeg may jump out of: plain C data only -----------------

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
  const std::span<const uint8_t> piece = source->input->next();
  if (piece.empty()) {
    // As libjpeg's own sources do: warn (which fails the photo), then end
    // the data with an end marker.
    static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->pub.next_input_byte = kEnd;
    source->pub.bytes_in_buffer = sizeof kEnd;
    return TRUE;
  }
  source->pub.next_input_byte = piece.data();
  source->pub.bytes_in_buffer = piece.size();
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr& source = *cinfo->src;
  if (count <= 0) return;
  while (static_cast<unsigned long>(count) > source.bytes_in_buffer) {
    count -= static_cast<long>(source.bytes_in_buffer);
    (void)(*source.fill_input_buffer)(cinfo);
  }
  source.next_input_byte += count;
  source.bytes_in_buffer -= static_cast<size_t>(count);
}

bool start_header(JpegState* s, PhotoInput* input) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = on_error;
  s->err.pub.emit_message = on_message;
  if (setjmp(s->err.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = static_cast<long>(kJpegWorkingMemoryLimit);
  s->progress.progress_monitor = on_progress;
  s->cinfo.progress = &s->progress;
  s->source.pub.init_source = init_source;
  s->source.pub.fill_input_buffer = fill_input_buffer;
  s->source.pub.skip_input_data = skip_input_data;
  s->source.pub.resync_to_restart = jpeg_resync_to_restart;
  s->source.pub.term_source = term_source;
  s->source.input = input;
  s->cinfo.src = &s->source.pub;
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

bool read_icc(JpegState* s, JOCTET** profile, unsigned int* length) {
  if (setjmp(s->err.jump)) return false;
  return jpeg_read_icc_profile(&s->cinfo, profile, length);
}

bool start_decoding(JpegState* s) {
  if (setjmp(s->err.jump)) return false;
  jpeg_start_decompress(&s->cinfo);
  return true;
}

// Decodes up to `count` rows; how many came is left in `*done`.
bool read_rows(JpegState* s, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* done) {
  if (setjmp(s->err.jump)) return false;
  *done = jpeg_read_scanlines(&s->cinfo, rows, count);
  return true;
}

// ---------------------------------------------------------------------------

// CMYK → RGB in place (4 samples per pixel packed into 3). Adobe's files
// store the inks inverted (255 = no ink).
void cmyk_to_rgb(uint8_t* pixels, size_t pixel_count, bool inverted) {
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t* in = pixels + i * 4;
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    uint8_t* out = pixels + i * 3;
    out[0] = static_cast<uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

class JpegDecoder final : public PhotoDecoder {
 public:
  explicit JpegDecoder(std::unique_ptr<JpegState> state) : s_(std::move(state)) {}
  ~JpegDecoder() override { jpeg_destroy_decompress(&s_->cinfo); }

  uint32_t width() const override { return s_->cinfo.image_width; }
  uint32_t height() const override { return s_->cinfo.image_height; }

  DecodeError failure() const {
    const int code = s_->err.code;
    return DecodeError{code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY, s_->err.message};
  }

  std::vector<uint8_t> icc_profile() override {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    std::vector<uint8_t> out;
    if (read_icc(s_.get(), &profile, &length) && profile) out.assign(profile, profile + length);
    std::free(profile);
    return out;
  }

  int channels() const override { return s_->cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3; }
  int depth() const override { return 8; }

  std::optional<DecodeError> decode(LineSink& sink) override {
    jpeg_decompress_struct& cinfo = s_->cinfo;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    const uint64_t samples = uint64_t{cinfo.image_width} * cinfo.image_height * (cmyk ? 4 : channels());
    if (samples > kJpegDecodedLimit) return DecodeError{true, "The decoded image would exceed 2 GiB"};
    if (!start_decoding(s_.get())) return failure();
    const size_t row_bytes = size_t{cinfo.output_width} * cinfo.output_components;
    constexpr JDIMENSION kBand = 16;
    std::vector<uint8_t> band(row_bytes * kBand);
    JSAMPROW rows[kBand];
    for (JDIMENSION i = 0; i < kBand; ++i) rows[i] = band.data() + i * row_bytes;
    while (cinfo.output_scanline < cinfo.output_height) {
      JDIMENSION done = 0;
      if (!read_rows(s_.get(), rows, kBand, &done)) return failure();
      for (JDIMENSION i = 0; i < done; ++i) {
        if (cmyk) cmyk_to_rgb(rows[i], cinfo.output_width, cinfo.saw_Adobe_marker);
        sink.line(rows[i]);
      }
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<JpegState> s_;
};

// Sets the colour space asked of libjpeg: grey stays grey, CMYK and YCCK
// come as CMYK (converted by us), YCbCr and RGB as RGB. Arithmetic-coded
// files and unknown colour spaces are refused, with the reason in `refusal`.
bool choose_output(jpeg_decompress_struct& cinfo, std::string& refusal) {
  if (cinfo.arith_code) {
    refusal = "Arithmetic-coded JPEG is not supported";
    return false;
  }
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; return true;
    case JCS_CMYK:
    case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; return true;
    case JCS_YCbCr:
    case JCS_RGB: cinfo.out_color_space = JCS_RGB; return true;
    default:
      refusal = "Unsupported JPEG colour space with " + std::to_string(cinfo.num_components) + " components";
      return false;
  }
}

}  // namespace

Result<std::unique_ptr<PhotoDecoder>> open_jpeg_decoder(PhotoInput& input) {
  auto state = std::make_unique<JpegState>();
  std::memset(state.get(), 0, sizeof(JpegState));
  const bool read = start_header(state.get(), &input);
  input.header_ends_at(input.position() - state->source.pub.bytes_in_buffer);
  if (!read) {
    std::string text = state->err.message;
    jpeg_destroy_decompress(&state->cinfo);
    return Error(text);
  }
  std::string refusal;
  if (choose_output(state->cinfo, refusal)) return std::unique_ptr<PhotoDecoder>(std::make_unique<JpegDecoder>(std::move(state)));
  jpeg_destroy_decompress(&state->cinfo);
  return Error(refusal);
}

}  // namespace quorilo
