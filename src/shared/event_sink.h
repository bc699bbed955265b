#pragma once
// The one channel through which background work tells the front end (and,
// with the desktop shell, the desktop notices) what happened.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace quorilo {

// Takes an event name and its JSON payload; never fails towards its caller.
using EventSink = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;
using EventSinkHandle = std::shared_ptr<const EventSink>;

}  // namespace quorilo
