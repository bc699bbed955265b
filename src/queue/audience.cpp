#include "queue/audience.h"

#include <glib.h>

namespace quorilo {

std::string join_audience(const std::vector<std::string>& member_ids) {
  std::string joined;
  for (const auto& id : member_ids) {
    if (&id != &member_ids.front()) joined.push_back(',');
    joined += id;
  }
  return joined;
}

namespace {
// Trims Unicode white space at both ends.
std::string trim(std::string_view piece) {
  const char* begin = piece.data();
  const char* end = piece.data() + piece.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin)))
    begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !g_unichar_isspace(g_utf8_get_char_validated(last, end - last))) break;
    end = last;
  }
  return std::string(begin, end);
}
}  // namespace

Audience split_audience(const std::optional<std::string>& visibility,
                        const std::optional<std::string>& audience) {
  Audience result;
  if (visibility && !visibility->empty()) result.visibility = visibility;
  if (!audience) return result;
  std::string_view rest = *audience;
  for (;;) {
    auto comma = rest.find(',');
    std::string piece = trim(rest.substr(0, comma));
    if (!piece.empty()) result.member_ids.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return result;
}

}  // namespace quorilo
