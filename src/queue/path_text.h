#pragma once
// How a path is written as text, shared by the scan, the rescanner and the
// views so that the same file always has the same text.

#include <optional>
#include <string>
#include <string_view>

namespace quorilo {

// The path's bytes as valid UTF-8: what has no text form becomes U+FFFD.
std::string path_text(std::string_view bytes);

// The last component, trailing separators ignored; the whole text when there
// is none (the root, or a path ending in "..").
std::string file_name_of(std::string_view path);

// The path without its last component; none when it has no folder part.
std::optional<std::string> folder_of(std::string_view path);

}  // namespace quorilo
