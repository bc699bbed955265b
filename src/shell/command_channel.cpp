/*
 * Reads the page's JSON messages and dispatches them. read_page_message limits size and nesting,
 * then pulls out cmd, args and token. handle sends "plugin:" commands through a grant lookup to
 * the plug-in table, together with the grant's scope. It sends all other commands to the invoke
 * handler, and checks grants first unless the caller is the program's own page and own commands
 * are exempt. Every path either replies itself or passes `reply` on to whoever will.
 */
#include "shell/command_channel.h"

#include <string>
#include <utility>

#include "api/json_read.h"

namespace quorilo {

Result<PageMessage> read_page_message(std::string_view text, size_t max_bytes) {
  // The size is checked before any parsing. max_bytes >> 20 states the limit in MiB, so the
  // default 64 * 1024 * 1024 reads "64 MiB".
  if (text.size() > max_bytes)
    return Error("the page's message is larger than " + std::to_string(max_bytes >> 20) + " MiB");
  ParsedJson parsed = parse_json(text);
  if (parsed.too_deep)
    return Error("the page's message nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  // A message that is not JSON, is not an object, or has a missing or non-text "cmd" all end in
  // the same refusal.
  const std::optional<std::string> cmd = parsed.value ? as_text(find_member(*parsed.value, "cmd")) : std::nullopt;
  if (!cmd) return Error("the page's message is not a command: an object with a text \"cmd\" is required");
  nlohmann::ordered_json& object = *parsed.value;
  PageMessage message{*cmd, nlohmann::ordered_json::object(), as_text(find_member(object, "token"))};
  // Any JSON type under "args" is kept as is. An absent "args" leaves the empty object.
  if (auto args = object.find("args"); args != object.end()) message.args = std::move(*args);
  return message;
}

CommandChannel::CommandChannel(const GrantTable& grants, const Plugins& plugins, InvokeHandler invoke_handler)
    : grants_(grants), plugins_(plugins), invoke_handler_(std::move(invoke_handler)) {}

void CommandChannel::handle(PageMessage message, const Caller& caller, PageReply reply) const {
  const std::string& name = message.cmd;
  nlohmann::ordered_json& args = message.args;

  if (name.starts_with("plugin:")) {
    auto grant = find_grant(grants_, name, caller);
    if (!grant) {
      reply(grant.error());
      return;
    }
    const GrantScope* scope = nullptr;
    // A grant with no scope, or one whose scope name is not in command_scopes, passes a null scope
    // on to the plug-in.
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
  // `reply` is copied here, not moved, so it can still answer below when no handler takes the
  // command.
  CommandCall call{name, CommandPayload(std::move(args)), reply};
  if (!invoke_handler_(std::move(call))) reply(Error(command_not_found(name)));
}

}  // namespace quorilo
