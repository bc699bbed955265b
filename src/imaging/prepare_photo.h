#pragma once
// Turns one photo file into what the first-pass upload sends: an upright,
// size-limited baseline JPEG, its upload name, the original's SHA-256 and
// size, and the photo's capture and modification times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.h"

namespace quorilo {

struct PreparedPhoto {
  std::vector<uint8_t> jpeg;                      // the complete JPEG file, SOI to EOI
  std::string file_name;                          // the path's stem + ".jpg"
  std::string original_sha256;                    // 64 lower-case hex digits over the bytes read
  std::optional<std::string> taken_at;            // EXIF capture time, when the photo has one
  std::optional<std::string> file_modified_at;    // last-write time, local, when old enough
  uint64_t original_size = 0;                     // bytes read (the same bytes that were hashed)
};

// Longest side and JPEG quality of a preparation.
inline constexpr uint32_t kPreviewSide = 2048;
inline constexpr uint32_t kHdSide = 4032;
inline constexpr int kPreviewQuality = 85;
inline constexpr int kHdQuality = 92;

// Prepares the photo at `path`; `hd` chooses 4032 px at quality 92 instead of
// 2048 px at quality 85. Blocking: run it on the blocking pool. A failure to
// read the file is "couldn't read <path>" with the operating system's error
// (platform/file_errors.h) as its cause; every other failure's message is the
// complete sentence to store as the file's failure reason.
Result<PreparedPhoto> prepare_photo(const std::string& path, bool hd);

}  // namespace quorilo
