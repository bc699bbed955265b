#include "api/session.h"

#include <nlohmann/json.hpp>

#include "api/json_read.h"

namespace quorilo {

std::string session_to_json(const Session& session) {
  nlohmann::ordered_json json;
  json["access_token"] = session.access_token;
  json["refresh_token"] = session.refresh_token;
  json["saved_at"] = session.saved_at;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Session> session_from_json(std::string_view text) {
  auto value = parse_record(text, {"access_token", "refresh_token", "saved_at"});
  if (!value) return std::nullopt;
  auto access = as_text(find_member(*value, "access_token"));
  auto refresh = as_text(find_member(*value, "refresh_token"));
  auto saved_at = as_u64(find_member(*value, "saved_at"));
  if (!access || !refresh || !saved_at) return std::nullopt;
  return Session{*access, *refresh, *saved_at};
}

}  // namespace quorilo
