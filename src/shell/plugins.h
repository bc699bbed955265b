#pragma once
// The handlers of the plug-in commands that work on this system, by
// identifier ("plugin:dialog|open"). A granted identifier without a handler
// answers "{identifier} is not available on this system".

#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.h"
#include "shell/grants.h"

namespace quorilo {

// Answers a call once, from any thread.
using PageReply = std::function<void(Result<nlohmann::ordered_json> answer)>;

struct PluginCall {
  nlohmann::ordered_json args;
  const GrantScope* scope = nullptr;  // the grant's scope, when it has one
  PageReply reply;
};

using PluginHandler = std::function<void(PluginCall call)>;

class Plugins {
 public:
  void add(std::string identifier, PluginHandler handler);
  // Runs the handler, or answers that the command is not available.
  void call(std::string_view identifier, PluginCall call) const;

 private:
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

std::string not_available_text(std::string_view identifier);

// A JSON integer from 0 up, as numbers from the page or from code arrive.
std::optional<uint64_t> non_negative_integer(const nlohmann::ordered_json& value);

}  // namespace quorilo
