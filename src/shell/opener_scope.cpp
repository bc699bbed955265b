/*
 * Decides whether the page may open a web address. An address is refused in three cases: its
 * authority part holds an "@", no "url" pattern in the scope's allow list matches the whole
 * address, or any pattern in the deny list does. A refusal carries the same text that
 * open_url_refusal builds.
 */
#include "shell/opener_scope.h"

#include <algorithm>

#include "shell/wildcard.h"

namespace quorilo {

namespace {

bool has_user_information(std::string_view url) {
  const size_t scheme_end = url.find("://");
  // With no "://" there is no authority, so there is no user information to find.
  if (scheme_end == std::string_view::npos) return false;
  const std::string_view rest = url.substr(scheme_end + 3);
  // Browsers end the authority at "\" too, so an "@" after it is harmless,
  // but refusing it costs nothing legitimate.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

bool matches_any(const std::vector<nlohmann::json>& entries, std::string_view url) {
  return std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json& entry) {
    auto pattern = entry.find("url");
    // An entry with no string "url" never matches, so it neither allows nor denies.
    return pattern != entry.end() && pattern->is_string() && wildcard_match(pattern->get<std::string>(), url);
  });
}

}  // namespace

std::string open_url_refusal(std::string_view url) { return "Not allowed to open url " + std::string(url); }

Status check_open_url(std::string_view url, const GrantScope& scope) {
  // With an empty allow list nothing matches, so every address is refused.
  if (has_user_information(url) || !matches_any(scope.allow, url) || matches_any(scope.deny, url))
    return Error(open_url_refusal(url));
  return {};
}

}  // namespace quorilo
