#pragma once
// What the scan of picked folders and the folder rescanner take: the photo
// types that are sent, the image types that are recognised but not sent, and
// the folders and files a walk passes over.

#include <string_view>

namespace quorilo {

// "jpg", "jpeg", "png", in any letter case.
bool is_supported_photo(std::string_view path);

// The 17 recognised image types that are not sent (RAW, HEIC, TIFF, ...).
bool is_unsupported_photo(std::string_view path);

// Whether a walk entry stays: the root always does; names starting with "."
// and system folders never; package folders ("x.photoslibrary", "x.app", ...)
// are not entered. `name` is the entry's last path component.
bool keep_walk_entry(std::string_view name, int depth, bool is_directory, bool is_link);

}  // namespace quorilo
