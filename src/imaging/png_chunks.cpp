#include "imaging/png_chunks.h"

#include <cstring>
#include <span>
#include <vector>

namespace quorilo {
namespace {

constexpr uint64_t kSignatureBytes = 8;
constexpr uint64_t kChunkFrameBytes = 12;  // length, type, CRC
// Small chunks come a few thousand to a window; a large one is skipped
// with the next window starting at the header after it.
constexpr size_t kWindowBytes = size_t{64} << 10;

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The source's bytes at offsets, read a window at a time.
class Window {
 public:
  explicit Window(ByteSource& source) : source_(source), bytes_(kWindowBytes) {}

  // Copies the bytes at `offset` into `out` (at most a window of them);
  // false when the source ends first.
  bool read(uint64_t offset, std::span<uint8_t> out) {
    if (!holds(offset, out.size())) {
      start_ = offset;
      filled_ = source_.read_at(offset, bytes_);
      if (!holds(offset, out.size())) return false;
    }
    std::memcpy(out.data(), bytes_.data() + (offset - start_), out.size());
    return true;
  }

 private:
  bool holds(uint64_t offset, size_t length) const {
    return offset >= start_ && offset - start_ <= filled_ && length <= filled_ - (offset - start_);
  }

  ByteSource& source_;
  std::vector<uint8_t> bytes_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

}  // namespace

std::optional<ByteRange> find_png_chunk(ByteSource& png, std::string_view type, PngChunkPlace place) {
  Window window(png);
  uint64_t at = kSignatureBytes;
  uint8_t header[8];  // length, type
  while (window.read(at, header)) {
    const std::string_view chunk_type(reinterpret_cast<const char*>(header + 4), 4);
    const uint64_t length = be32(header);
    const uint64_t end = at + kChunkFrameBytes + length;
    if (chunk_type == "IEND" || (place == PngChunkPlace::BeforeImageData && chunk_type == "IDAT")) return std::nullopt;
    if (chunk_type == type) {
      uint8_t last;
      if (!window.read(end - 1, {&last, 1})) return std::nullopt;
      return ByteRange{at + 8, length};
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace quorilo
