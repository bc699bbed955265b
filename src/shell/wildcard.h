#pragma once

#include <string_view>

namespace quorilo {

// Whether the whole of `text` matches `pattern`, where "*" stands for any run
// of characters ("/" included) and every other character for itself, in the
// same case.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace quorilo
