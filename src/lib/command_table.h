#pragma once
// The front end's commands as data: each one's name, where it runs, whether
// it takes `state`, its arguments in reading order, and its body.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/command_args.h"
#include "runtime/result.h"
#include "runtime/runtime.h"

namespace quorilo {

enum class Runs {
  MainThread,  // to completion inside the router's call, on the caller's thread
  Task,        // as a task of the run time; the router returns at once
};

struct CommandInput {
  const AppState* state;  // null only for a command that takes no state
  const CommandArgs& args;
  Runtime& runtime;
};

// A body answers a JSON value or fails with the text the page is shown.
using CommandBody = Result<nlohmann::ordered_json> (*)(const CommandInput& input);

struct CommandSpec {
  std::string_view name;
  Runs runs;
  bool takes_state;
  std::vector<ArgSpec> args;
  CommandBody body;
};

// The program's own commands, one entry each.
const std::vector<CommandSpec>& app_commands();

}  // namespace quorilo
