#pragma once
// The name parts of a photo's path, read the way the upload names it: trailing
// separators and "." components do not count, and ".." or a root has no name.

#include <optional>
#include <string_view>

namespace quorilo {

// The last component that is a name, or none.
std::optional<std::string_view> path_file_name(std::string_view path);

// The file name up to its last "." (the whole name when it has no "." or only
// a leading one), or none.
std::optional<std::string_view> path_file_stem(std::string_view path);

// The file name after its last "." (none for a leading-only "."), or none.
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace quorilo
