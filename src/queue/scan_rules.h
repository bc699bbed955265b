#pragma once
// What the scan of picked folders and the folder rescanner take: the photo
// types that are sent, the image types that are recognised but not sent, and
// the folders and files a walk passes over.

#include <string_view>

namespace quorilo {

enum class PhotoKind {
  Sent,     // "jpg", "jpeg", "png", in any letter case
  NotSent,  // the 17 recognised image types that are not sent (RAW, HEIC, TIFF, ...)
  Other,
};

// By the extension of the path's last component.
PhotoKind photo_kind(std::string_view path);

inline bool is_supported_photo(std::string_view path) { return photo_kind(path) == PhotoKind::Sent; }
inline bool is_unsupported_photo(std::string_view path) { return photo_kind(path) == PhotoKind::NotSent; }

// Whether a walk entry stays: the root always does; names starting with "."
// and system folders never; package folders ("x.photoslibrary", "x.app", ...)
// are not entered. `name` is the entry's last path component.
bool keep_walk_entry(std::string_view name, int depth, bool is_directory, bool is_link);

}  // namespace quorilo
