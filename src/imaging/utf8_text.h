#pragma once
// Text from bytes that may not be valid UTF-8.

#include <string>
#include <string_view>

namespace quorilo {

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quorilo
