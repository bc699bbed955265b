#include "imaging/exif_reader.h"

#include <algorithm>
#include <cstring>

#include "imaging/png_chunks.h"

namespace quorilo {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifPointerTag = 0x8769;
constexpr uint16_t kGpsPointerTag = 0x8825;
constexpr uint16_t kInteropPointerTag = 0xA005;
// The main chain (IFD0, the thumbnail's IFD1, …) is read this far; a chain
// that goes on past it, or loops, is not followed further.
constexpr int kMostChainDirectories = 8;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntrySize = 12;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t read16(const uint8_t* p, bool big_endian) { return big_endian ? be16(p) : static_cast<uint16_t>(p[1] << 8 | p[0]); }
uint32_t read32(const uint8_t* p, bool big_endian) {
  return big_endian ? be32(p) : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

std::optional<std::span<const uint8_t>> jpeg_exif_block(std::span<const uint8_t> file) {
  static constexpr uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
  size_t pos = 2;  // after SOI
  while (pos < file.size()) {
    if (file[pos] != 0xFF) return std::nullopt;
    while (pos < file.size() && file[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= file.size()) return std::nullopt;
    uint8_t marker = file[pos++];
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // EOI, SOS: no more headers
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (file.size() - pos < 2) return std::nullopt;
    size_t length = be16(&file[pos]);
    if (length < 2 || file.size() - pos < length) return std::nullopt;
    auto payload = file.subspan(pos + 2, length - 2);
    if (marker == 0xE1 && payload.size() >= sizeof kExifId && std::memcmp(payload.data(), kExifId, sizeof kExifId) == 0)
      return payload.subspan(sizeof kExifId);
    pos += length;
  }
  return std::nullopt;
}

// Byte-order-aware, bounds-checked reads inside one TIFF block.
class TiffBlock {
 public:
  explicit TiffBlock(std::span<const uint8_t> block) : block_(block) {}

  // Reads the header; false when it is not a TIFF header.
  bool read_header(uint32_t& first_ifd) {
    if (block_.size() < 8) return false;
    if (block_[0] == 'M' && block_[1] == 'M') big_endian_ = true;
    else if (block_[0] == 'I' && block_[1] == 'I') big_endian_ = false;
    else return false;
    if (u16(2) != 42) return false;
    first_ifd = u32(4);
    return true;
  }

  bool big_endian() const { return big_endian_; }
  size_t size() const { return block_.size(); }
  bool fits(uint64_t offset, uint64_t length) const { return offset <= block_.size() && length <= block_.size() - offset; }

  // Callers check `fits` first.
  uint16_t u16(size_t at) const { return read16(&block_[at], big_endian_); }
  uint32_t u32(size_t at) const { return read32(&block_[at], big_endian_); }
  std::span<const uint8_t> bytes(size_t at, size_t length) const { return block_.subspan(at, length); }

  // Offsets of the entries of the directory at `offset`; false when the
  // directory does not fit in the block.
  bool directory_entries(uint32_t offset, size_t& first_entry, uint16_t& count) const {
    if (!fits(offset, 2)) return false;
    count = u16(offset);
    first_entry = size_t{offset} + 2;
    return fits(first_entry, uint64_t{count} * kEntrySize);
  }

 private:
  std::span<const uint8_t> block_;
  bool big_endian_ = false;
};

// Size in bytes of one value of an EXIF type; 0 for a type this reader does not know.
uint32_t type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: return 4;         // LONG, SLONG, FLOAT
    case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

// Reads one entry strictly: its value must lie inside the block.
std::optional<ExifField> read_entry(const TiffBlock& tiff, size_t at, ExifDirectory directory) {
  ExifField field;
  field.directory = directory;
  field.tag = tiff.u16(at);
  field.type = tiff.u16(at + 2);
  field.count = tiff.u32(at + 4);
  uint64_t length = uint64_t{type_size(field.type)} * field.count;
  uint64_t value_at = length <= 4 ? at + 8 : tiff.u32(at + 8);
  if (!tiff.fits(value_at, length)) return std::nullopt;
  field.value = tiff.bytes(value_at, length);
  return field;
}

// Reads a directory's entries strictly into `out`; false when the directory
// or any entry's value lies outside the block.
bool read_directory(const TiffBlock& tiff, uint32_t offset, ExifDirectory directory, std::vector<ExifField>& out) {
  size_t entry = 0;
  uint16_t count = 0;
  if (!tiff.directory_entries(offset, entry, count)) return false;
  for (uint16_t i = 0; i < count; ++i, entry += kEntrySize) {
    auto field = read_entry(tiff, entry, directory);
    if (!field) return false;
    out.push_back(*field);
  }
  return true;
}

// The offset held by a pointer field (BYTE, SHORT or LONG with at least one value).
std::optional<uint32_t> pointer_value(const ExifField& field, bool big_endian) {
  if (field.count == 0) return std::nullopt;
  switch (field.type) {
    case 1: return field.value[0];
    case 3: return read16(field.value.data(), big_endian);
    case 4: return read32(field.value.data(), big_endian);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::span<const uint8_t>> find_exif_block(std::span<const uint8_t> file) {
  static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return jpeg_exif_block(file);
  if (file.size() < sizeof kPngSignature || std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) != 0)
    return std::nullopt;
  MemorySource png(file);
  const auto chunk = find_png_chunk(png, "eXIf", PngChunkPlace::BeforeEnd);
  if (!chunk) return std::nullopt;
  return file.subspan(chunk->offset, chunk->length);
}

std::optional<ExifData> ExifData::parse(std::span<const uint8_t> block) {
  TiffBlock tiff(block);
  uint32_t offset = 0;
  if (!tiff.read_header(offset)) return std::nullopt;
  ExifData data;
  data.big_endian_ = tiff.big_endian();
  // Reads the directory that the pointer field `tag` of `fields` aims at, if
  // there is one, into `out`.
  auto follow = [&](const std::vector<ExifField>& fields, uint16_t tag, ExifDirectory as, std::vector<ExifField>& out) {
    const auto pointer = std::find_if(fields.begin(), fields.end(), [&](const ExifField& f) { return f.tag == tag; });
    if (pointer == fields.end()) return true;
    const auto at = pointer_value(*pointer, data.big_endian_);
    return at && read_directory(tiff, *at, as, out);
  };
  // Every directory is read, since a fault anywhere in the block means none;
  // only IFD0 and its Exif directory are kept for lookups.
  for (int n = 0; n < kMostChainDirectories && (n == 0 || offset != 0); ++n) {
    const bool primary = n == 0;
    std::vector<ExifField> directory, exif, others;
    if (!read_directory(tiff, offset, primary ? ExifDirectory::Ifd0 : ExifDirectory::Other, directory)) return std::nullopt;
    const uint64_t next_at = uint64_t{offset} + 2 + directory.size() * kEntrySize;
    if (!tiff.fits(next_at, 4)) return std::nullopt;
    offset = tiff.u32(next_at);
    if (!follow(directory, kExifPointerTag, primary ? ExifDirectory::Exif : ExifDirectory::Other, exif) ||
        !follow(exif, kInteropPointerTag, ExifDirectory::Other, others) ||
        !follow(directory, kGpsPointerTag, ExifDirectory::Other, others))
      return std::nullopt;
    if (primary) {
      data.fields_ = std::move(directory);
      data.fields_.insert(data.fields_.end(), exif.begin(), exif.end());
    }
  }
  return data;
}

const ExifField* ExifData::find(ExifDirectory directory, uint16_t tag) const {
  for (const auto& field : fields_)
    if (field.directory == directory && field.tag == tag) return &field;
  return nullptr;
}

std::optional<int> exif_orientation(std::span<const uint8_t> block) {
  TiffBlock tiff(block);
  uint32_t ifd0 = 0;
  size_t entry = 0;
  uint16_t count = 0;
  if (!tiff.read_header(ifd0) || !tiff.directory_entries(ifd0, entry, count)) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i, entry += kEntrySize) {
    if (tiff.u16(entry) != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1) return std::nullopt;
    int value = tiff.u16(entry + 8);
    if (value >= 1 && value <= 8) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quorilo
