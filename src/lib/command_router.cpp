#include "lib/command_router.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quorilo {

namespace {

// Reads `state` (when the command takes it) and the arguments, then runs the
// body; the first failure is the answer.
Result<nlohmann::ordered_json> run_body(const CommandSpec& spec, const CommandPayload& payload, Runtime& runtime,
                                        const AppStateSlot& slot) {
  AppStateHandle state;
  if (spec.takes_state) {
    state = slot.get();
    if (!state) return Error("state not managed for field `state` on command `" + std::string(spec.name) + "`");
  }
  auto args = read_args(spec.name, spec.args, payload);
  if (!args) return args.error();
  // A body's failures are values; anything thrown is a fault of the program,
  // which must still answer the call rather than leave the page waiting.
  try {
    return spec.body(CommandInput{state.get(), *args, runtime});
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

CommandRouter::CommandRouter(RuntimeHandle runtime, AppStateSlotHandle state, const std::vector<CommandSpec>& commands)
    : runtime_(std::move(runtime)), state_(std::move(state)), commands_(commands) {}

bool CommandRouter::invoke_handler(CommandCall call) const {
  auto spec = std::find_if(commands_.begin(), commands_.end(),
                           [&](const CommandSpec& c) { return c.name == call.name; });
  if (spec == commands_.end()) return false;

  if (spec->runs == Runs::MainThread) {
    call.reply(run_body(*spec, call.payload, *runtime_, *state_));
    return true;
  }
  // The task holds its own handles; the router keeps nothing of it.
  runtime_->tasks().spawn([spec = &*spec, call = std::move(call), runtime = runtime_, slot = state_] {
    call.reply(run_body(*spec, call.payload, *runtime, *slot));
  });
  return true;
}

}  // namespace quorilo
