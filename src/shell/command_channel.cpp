#include "shell/command_channel.h"

#include <string>
#include <utility>

namespace quorilo {

CommandChannel::CommandChannel(const GrantTable& grants, const Plugins& plugins, InvokeHandler invoke_handler)
    : grants_(grants), plugins_(plugins), invoke_handler_(std::move(invoke_handler)) {}

void CommandChannel::handle(std::string_view message, const Caller& caller, PageReply reply) const {
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(message, nullptr, false);
  auto cmd = parsed.is_object() ? parsed.find("cmd") : parsed.end();
  if (cmd == parsed.end() || !cmd->is_string()) {
    reply(Error("the page's message is not a command: an object with a text \"cmd\" is required"));
    return;
  }
  const std::string name = cmd->get<std::string>();
  auto args_found = parsed.find("args");
  nlohmann::ordered_json args = args_found == parsed.end() ? nlohmann::ordered_json::object() : *args_found;

  if (name.starts_with("plugin:")) {
    auto grant = find_grant(grants_, name, caller);
    if (!grant) {
      reply(grant.error());
      return;
    }
    const GrantScope* scope = nullptr;
    if ((*grant)->scope)
      if (auto found = grants_.command_scopes.find(*(*grant)->scope); found != grants_.command_scopes.end())
        scope = &found->second;
    plugins_.call(name, PluginCall{std::move(args), scope, std::move(reply)});
    return;
  }

  // The program's own commands stand outside the grants, for its own page
  // only; any other page is tested against them, and no grant names them.
  if (!caller.own_page || grants_.apply_to_own_commands) {
    if (auto grant = find_grant(grants_, name, caller); !grant) {
      reply(grant.error());
      return;
    }
  }
  CommandCall call{name, CommandPayload(std::move(args)), reply};
  if (!invoke_handler_(std::move(call))) reply(Error(command_not_found(name)));
}

}  // namespace quorilo
