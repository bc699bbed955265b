// Arbitrary bytes read as an EXIF block (a TIFF structure) and as a whole
// JPEG or PNG file carrying one.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/exif_reader.h"
#include "imaging/photo_times.h"

namespace {

constexpr uint16_t kTextTags[] = {0x0132, 0x9003, 0x9291};  // DateTime, DateTimeOriginal, SubSecTimeOriginal

void read_block(std::span<const uint8_t> block) {
  quorilo::exif_orientation(block);
  quorilo::exif_block_taken_at(block);
  auto exif = quorilo::ExifData::parse(block);
  if (!exif) return;
  for (auto directory : {quorilo::ExifDirectory::Ifd0, quorilo::ExifDirectory::Exif})
    for (uint16_t tag : kTextTags) quorilo::exif_text(*exif, directory, tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  read_block(bytes);
  if (auto block = quorilo::find_exif_block(bytes)) read_block(*block);
  return 0;
}
