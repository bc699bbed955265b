/*
 * Joins member ids with commas for the `audience` column, and splits such text back into an
 * Audience with its visibility.
 */
#include "queue/audience.h"

#include "imaging/utf8_text.h"

namespace quorilo {

std::string join_audience(const std::vector<std::string>& member_ids) {
  std::string joined;
  for (const auto& id : member_ids) {
    // Comparing addresses puts a comma before every id but the first, so ["a", "b"] gives "a,b".
    if (&id != &member_ids.front()) joined.push_back(',');
    joined += id;
  }
  return joined;
}

Audience split_audience(const std::optional<std::string>& visibility,
                        const std::optional<std::string>& audience) {
  Audience result;
  if (visibility && !visibility->empty()) result.visibility = visibility;
  if (!audience) return result;
  std::string_view rest = *audience;
  for (;;) {
    auto comma = rest.find(',');
    // Without a comma, substr(0, npos) takes the rest of the text; "a, ,b" gives ["a", "b"].
    std::string piece(trim_unicode_space(rest.substr(0, comma)));
    if (!piece.empty()) result.member_ids.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return result;
}

}  // namespace quorilo
