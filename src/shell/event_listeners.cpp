/*
 * Keeps the page's event listeners in a map keyed by listener number and turns one emitted event
 * into scripts that call each matching listener's page callback. `listen` validates the arguments
 * and stores the entry under the next `next_id_`. `unlisten` removes an entry only when both its
 * number and its event match. Delivery walks the map in ascending number, so listeners hear an
 * event in the order they subscribed.
 */
#include "shell/event_listeners.h"

#include <cctype>

#include "shell/plugins.h"

namespace quorilo {

namespace {

// Event names as the shell allows them: letters, digits, "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
  // An empty name is refused, so "" never becomes a listener's event.
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

Result<std::string> event_name(const nlohmann::ordered_json& args) {
  // Arguments that are not an object are treated like a missing key and get the same refusal.
  auto event = args.is_object() ? args.find("event") : args.end();
  if (event == args.end() || !event->is_string() || !valid_event_name(event->get<std::string>()))
    return Error("invalid args `event`: an event name of letters, digits, \"-\", \"/\", \":\" or \"_\" is required");
  return event->get<std::string>();
}

Result<uint64_t> unsigned_arg(const nlohmann::ordered_json& args, const char* key) {
  auto value = args.find(key);
  auto number = value == args.end() ? std::nullopt : non_negative_integer(*value);
  if (!number) return Error(std::string("invalid args `") + key + "`: a non-negative integer is required");
  return *number;
}

}  // namespace

Result<nlohmann::ordered_json> EventListeners::listen(const nlohmann::ordered_json& args) {
  auto event = event_name(args);
  if (!event) return event.error();
  auto handler = unsigned_arg(args, "handler");
  if (!handler) return handler.error();
  const uint64_t id = next_id_++;
  listeners_.emplace(id, Listener{*event, *handler});
  return nlohmann::ordered_json(id);
}

Result<nlohmann::ordered_json> EventListeners::unlisten(const nlohmann::ordered_json& args) {
  auto event = event_name(args);
  if (!event) return event.error();
  auto id = unsigned_arg(args, "eventId");
  if (!id) return id.error();
  // Both the number and the event must match, so an unlisten that names the wrong event leaves the
  // listener in place. The answer is null either way.
  if (auto found = listeners_.find(*id); found != listeners_.end() && found->second.event == *event)
    listeners_.erase(found);
  return nlohmann::ordered_json(nullptr);
}

void EventListeners::clear() { listeners_.clear(); }

std::vector<std::string> EventListeners::delivery_scripts(const std::string& event,
                                                          const nlohmann::ordered_json& payload) const {
  std::vector<std::string> scripts;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    const nlohmann::ordered_json message{{"event", event}, {"id", id}, {"payload", payload}};
    // Dumping with `replace` puts U+FFFD in place of invalid UTF-8 instead of throwing, so one bad
    // string in a payload cannot stop the delivery.
    scripts.push_back("window.__QUORILO_IPC__.runCallback(" + std::to_string(listener.handler) + ", " +
                      message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");");
  }
  return scripts;
}

}  // namespace quorilo
