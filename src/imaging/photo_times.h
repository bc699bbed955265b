#pragma once
// The two times a photo is sent with: when it was taken (from its EXIF data,
// the camera clock's reading as written) and when its file was last written
// (local time). Both are optional; nothing here ever fails an upload.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "imaging/exif_reader.h"

namespace quorilo {

// The capture time of a photo's EXIF block (find_exif_block, or a PNG's
// eXIf chunk): "YYYY-MM-DDTHH:MM:SS", followed by ".ffffff" when the photo
// records sub-seconds.
std::optional<std::string> exif_block_taken_at(std::span<const uint8_t> block);

// The first string of an ASCII field, lossily decoded and trimmed of white space.
std::optional<std::string> exif_text(const ExifData& exif, ExifDirectory directory, uint16_t tag);

// The file's last-write time in the computer's local time zone,
// "YYYY-MM-DDTHH:MM:SS"; none when unreadable or written less than 120 s ago
// (or in the future).
std::optional<std::string> file_modified_at(const std::string& path);

// The stem of the upload name of a photo whose path has no file stem.
std::string default_photo_stem();

}  // namespace quorilo
