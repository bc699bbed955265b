#pragma once
// How a path is written as text, and the bytes a text names. File names are
// bytes; the database, the page and JSON need valid UTF-8. Every byte that is
// not part of valid UTF-8 is carried as one private-use character
// (U+EF80 + byte - 0x80), and so is each byte of a character already in that
// range, so that a path's text maps back to exactly its bytes. Shared by the
// scan, the rescanner, the views and the uploads, so that the same file
// always has the same text.

#include <optional>
#include <string>
#include <string_view>

namespace quorilo {

// The path's bytes as valid UTF-8, reversibly.
std::string path_text(std::string_view bytes);

// The bytes a path text names; none when the text holds NUL, which names no
// file (every system call would cut it short).
std::optional<std::string> path_bytes(std::string_view text);

// The last component, trailing separators ignored; the whole text when there
// is none (the root, or a path ending in "..").
std::string file_name_of(std::string_view path);

// The path without its last component; none when it has no folder part.
std::optional<std::string> folder_of(std::string_view path);

}  // namespace quorilo
