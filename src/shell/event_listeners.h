#pragma once
// The page's event listeners ("plugin:event|listen" / "unlisten") and the
// scripts that deliver one event to them. Used on the main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

class EventListeners {
 public:
  // From the arguments {event, target, handler}: keeps the page's callback
  // number `handler` under a fresh listener number, which it answers.
  Result<nlohmann::ordered_json> listen(const nlohmann::ordered_json& args);
  // From the arguments {event, eventId}: forgets that listener; null.
  Result<nlohmann::ordered_json> unlisten(const nlohmann::ordered_json& args);
  // A new document has none of the old page's callbacks.
  void clear();

  // One script per listener of `event`:
  // window.__QUORILO_IPC__.runCallback(handler, {event, id, payload}).
  std::vector<std::string> delivery_scripts(const std::string& event, const nlohmann::ordered_json& payload) const;

 private:
  struct Listener {
    std::string event;
    uint64_t handler;
  };
  std::map<uint64_t, Listener> listeners_;
  uint64_t next_id_ = 1;
};

}  // namespace quorilo
