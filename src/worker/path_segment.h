#pragma once

#include <string>
#include <string_view>

namespace quorilo {

// `text` as one segment of a URL path: everything but letters, digits, "-",
// "_" and "~" is percent-encoded, so no id can add, leave or climb a level
// ("/", "?", "#", "." all become escapes).
std::string percent_encode_segment(std::string_view text);

}  // namespace quorilo
