#pragma once
// A small, bounded reader of the EXIF block (a TIFF structure) of a JPEG or
// PNG file. Every offset is checked against the block; lookups see only the
// primary image's directories: IFD0 and the Exif directory it points to.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorilo {

// The EXIF block of a JPEG (the first APP1 segment starting "Exif\0\0") or a
// PNG (the eXIf chunk), told apart by the file's first bytes; none otherwise.
std::optional<std::span<const uint8_t>> find_exif_block(std::span<const uint8_t> file);

// The primary image's directories, which lookups read; Other is every
// other directory (IFD1 and later, GPS, interoperability), read only to be checked.
enum class ExifDirectory { Ifd0, Exif, Other };

inline constexpr uint16_t kExifTypeAscii = 2;

struct ExifField {
  ExifDirectory directory = ExifDirectory::Ifd0;
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> value;  // count × the type's size, inside the block (empty for unknown types)
};

class ExifData {
 public:
  // Strict: any structural fault anywhere in the block gives none: in the
  // main chain of directories (up to eight), and in the Exif, GPS and
  // interoperability directories they point to.
  static std::optional<ExifData> parse(std::span<const uint8_t> block);

  // The first field with this tag in this directory.
  const ExifField* find(ExifDirectory directory, uint16_t tag) const;

 private:
  bool big_endian_ = false;
  std::vector<ExifField> fields_;
};

// The orientation (1 to 8) of IFD0's tag 0x0112 (SHORT, count 1); none when
// the block, the directory or the tag is missing, damaged or out of range.
std::optional<int> exif_orientation(std::span<const uint8_t> block);

}  // namespace quorilo
