/*
 * Keeps plug-in handlers in a map keyed by identifier. The map's transparent comparator lets a
 * string_view be looked up without building a string. An unknown identifier gets its "not
 * available" error through the call's own reply.
 */
#include "shell/plugins.h"

#include <utility>

namespace quorilo {

void Plugins::add(std::string identifier, PluginHandler handler) {
  // Adding the same identifier twice keeps only the later handler.
  handlers_[std::move(identifier)] = std::move(handler);
}

void Plugins::call(std::string_view identifier, PluginCall call) const {
  auto handler = handlers_.find(identifier);
  if (handler == handlers_.end()) {
    call.reply(Error(not_available_text(identifier)));
    return;
  }
  handler->second(std::move(call));
}

std::string not_available_text(std::string_view identifier) {
  return std::string(identifier) + " is not available on this system";
}

std::optional<uint64_t> non_negative_integer(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // Signed integers count only from 0 up. Negatives, floats, strings and other types give none.
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace quorilo
