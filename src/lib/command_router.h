#pragma once
// The router of the front end's commands (the shell's command handler): finds
// the command by its exact name, runs it on the caller's thread or as a task,
// reads `state` and the arguments, runs the body and answers the call once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/command_args.h"
#include "lib/command_table.h"
#include "runtime/result.h"
#include "runtime/runtime.h"

namespace quorilo {

// Answers a call once: a JSON value, or a rejection whose text the page shows.
using CommandReply = std::function<void(Result<nlohmann::ordered_json> answer)>;

struct CommandCall {
  std::string name;
  CommandPayload payload;
  CommandReply reply;
};

// The shell's rejection of a call that no handler took.
std::string command_not_found(std::string_view name);

class CommandRouter {
 public:
  CommandRouter(RuntimeHandle runtime, AppStateSlotHandle state,
                const std::vector<CommandSpec>& commands = app_commands());

  // False when the name is none of the commands: the call is then not
  // answered here, and the shell rejects it with `command_not_found`.
  bool invoke_handler(CommandCall call) const;

 private:
  RuntimeHandle runtime_;
  AppStateSlotHandle state_;
  const std::vector<CommandSpec>& commands_;
};

}  // namespace quorilo
