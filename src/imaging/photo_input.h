#pragma once
// A photo file's bytes as its decoder takes them: front to back, a piece at
// a time, from a file as it is read or from memory, so that the file is
// never held whole. The bytes of the photo's header (as far as its decoder
// reads before the pixel data) are kept for what is looked up in them
// afterwards: a JPEG's EXIF block and a PNG's ICC profile. A PNG's eXIf
// chunk, which may come after the image data, is read at its offset.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quorilo {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` with the next bytes and returns their count, which is less
  // than out.size() only at the end of the bytes or where reading failed
  // (the source keeps the failure to itself). Never throws.
  virtual size_t read(std::span<uint8_t> out) = 0;
  // Fills `out` with the bytes from `offset` on, aside from the front-to-back
  // reading (which it neither moves nor hashes), and returns their count:
  // less than out.size() only past the end or where reading failed.
  virtual size_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
};

// Bytes held in memory (which must outlive the source).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t read(std::span<uint8_t> out) override;
  size_t read_at(uint64_t offset, std::span<uint8_t> out) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;  // where read() goes on
};

// Most header bytes kept: room for the largest ICC profile a JPEG can carry
// (16,707,345 bytes), stored uncompressed, and an EXIF block. A longer header
// is kept only this far, so that memory never grows with the file.
inline constexpr size_t kHeaderKept = size_t{24} << 20;

class PhotoInput {
 public:
  explicit PhotoInput(ByteSource& source);

  // The first bytes, to tell the format by, without taking them: the next
  // call to next() hands them on.
  std::span<const uint8_t> first_bytes();
  // The next piece of the bytes, valid until the next call; empty at their end.
  std::span<const uint8_t> next();
  // Bytes handed out so far.
  uint64_t position() const { return position_; }

  // Tells that the decoder has read the header, the first `length` bytes:
  // the bytes kept are cut there and no more are kept.
  void header_ends_at(uint64_t length);
  // The header's bytes (at most kHeaderKept of them).
  std::span<const uint8_t> header() const { return header_; }

  // The source, for reading at offsets (ByteSource::read_at); its bytes
  // front to back are read only through next().
  ByteSource& source() { return source_; }
  // Keeps an EXIF block the decoder read at its offset (a PNG's eXIf chunk).
  void keep_exif(std::vector<uint8_t> block) { exif_ = std::move(block); }
  // The photo's EXIF block: the one kept, or else the header's; empty when
  // there is none.
  std::span<const uint8_t> exif() const;

 private:
  void fill();

  ByteSource& source_;
  std::vector<uint8_t> piece_;
  size_t filled_ = 0;
  bool pending_ = false;  // the piece read by first_bytes() is not handed out yet
  uint64_t position_ = 0;
  std::vector<uint8_t> header_;
  bool keeping_ = true;
  std::vector<uint8_t> exif_;
};

}  // namespace quorilo
