#pragma once
// Whether a photo file on disk may be sent now: not a link, still there, not
// held open by a writer, and (for JPEG and PNG) ending in the format's end
// marker, which tells a finished copy from one still in progress.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorilo {

struct FileReadiness {
  enum class Kind {
    Link,         // the path itself is a symbolic link
    Missing,      // the file, or a folder on its path, is gone
    Unavailable,  // cannot be used right now; `reason` says why, as a sentence
    Incomplete,   // a JPEG/PNG without its end marker near the end (copy unfinished)
    Ready,        // may be sent; `size` is its size in bytes
  };
  Kind kind = Kind::Missing;
  std::string reason;  // Unavailable only
  uint64_t size = 0;   // Ready only

  static FileReadiness link() { return {Kind::Link, {}, 0}; }
  static FileReadiness missing() { return {Kind::Missing, {}, 0}; }
  static FileReadiness unavailable(std::string why) { return {Kind::Unavailable, std::move(why), 0}; }
  static FileReadiness incomplete() { return {Kind::Incomplete, {}, 0}; }
  static FileReadiness ready(uint64_t bytes) { return {Kind::Ready, {}, bytes}; }
  bool operator==(const FileReadiness&) const = default;
};

// The sentence of a file that a writer still holds open.
inline constexpr const char* kStillOpenReason = "Another program still has the file open (still being copied?)";

// Blocking; touches only the file system and never blocks on a FIFO. `path`
// is the path's text (platform/path_text.h); one that names no file is missing.
FileReadiness check_file_ready(const std::string& path);

// True when the path's extension is "jpg" or "jpeg", in any ASCII case.
bool is_jpeg_path(std::string_view path);

// Whether FF D9 (JPEG) or "IEND" (PNG) occurs anywhere in `bytes`.
bool tail_has_jpeg_end(std::span<const uint8_t> bytes);
bool tail_has_png_end(std::span<const uint8_t> bytes);

}  // namespace quorilo
