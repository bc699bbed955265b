#include "lib/command_table.h"

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

Json json_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The router's own bodies.

Result<Json> take_open_request(const CommandInput& in) {
  return json_or_null(in.state->pending->take_open_request());
}

Result<Json> drop_sign_in_ticket(const CommandInput& in) {
  in.state->pending->drop_sign_in_ticket();
  return Json(nullptr);
}

}  // namespace

const std::vector<CommandSpec>& app_commands() {
  static const std::vector<CommandSpec> commands{
      {"take_open_request", Runs::MainThread, true, {}, take_open_request},
      {"drop_sign_in_ticket", Runs::MainThread, true, {}, drop_sign_in_ticket},
  };
  return commands;
}

}  // namespace quorilo
