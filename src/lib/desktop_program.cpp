/*
 * Wires the desktop shell into the core. setup hands the core hooks that route events, front-end
 * emits and the signed-out notice through the shell. Its shell step builds the tray and handles
 * the launch links once AppState exists. The tray and pending requests kept from that step then
 * serve later close requests and second launches.
 */
#include "lib/desktop_program.h"

#include <utility>

#include "api/api_client.h"
#include "lib/close_to_tray.h"
#include "lib/deep_link.h"
#include "lib/notifying_sink.h"

namespace quorilo {

DesktopProgram::DesktopProgram(RuntimeHandle runtime, AppHandle& app, DesktopNoticesPtr notices,
                               TrayBuilder build_tray)
    : runtime_(std::move(runtime)),
      app_(app),
      notices_(std::move(notices)),
      build_tray_(std::move(build_tray)) {}

Status DesktopProgram::setup(const SetupOptions& options, const std::vector<std::string>& arguments,
                             AppStateSlot& slot) {
  SetupHooks hooks;
  hooks.event_sink = make_notifying_sink(app_, notices_);
  hooks.emit_to_front_end = [&app = app_](const std::string& name, const nlohmann::ordered_json& payload) {
    app.emit(name, payload);
  };
  hooks.signed_out_notice = [notices = notices_] { notices->show(signed_out_notice()); };
  // Captures this and arguments by reference, so both must outlive every call of the hook.
  hooks.shell_steps = [this, &arguments](const AppState& state) { return add_tray_and_links(state, arguments); };
  return quorilo::setup(runtime_, options, hooks, slot);
}

Status DesktopProgram::add_tray_and_links(const AppState& state, const std::vector<std::string>& arguments) {
  auto tray = build_tray_([&app = app_, db = state.db, worker = state.worker](std::string_view item_id) {
    on_tray_menu_event(app, *db, *worker, item_id);
  });
  if (!tray) return tray.error();
  spawn_tray_refresher(runtime_, state.db, state.worker, state.api, *tray);
  tray_ = *tray;

  // The links the program was started with; anything else among the
  // arguments is no link of the scheme and changes nothing.
  for (size_t i = 1; i < arguments.size(); ++i) handle_deep_link(app_, *state.pending, arguments[i]);
  // Stored only after the launch links are handled; until then on_second_launch passes null and
  // only raises the window.
  pending_ = state.pending;
  return {};
}

void DesktopProgram::on_second_launch(const std::vector<std::string>& arguments) {
  quorilo::on_second_launch(app_, pending_.get(), arguments);
}

void DesktopProgram::on_close_request(const AppStateSlot& slot) {
  // With no tray, or a tray no host holds, a close minimises instead of hiding.
  on_main_window_close(app_, slot, *notices_, tray_ && tray_->held());
}

void DesktopProgram::on_window_shown(const AppStateSlot& slot) {
  const AppStateHandle state = slot.get();
  // The restored session is offered once per run and only after set-up; a window shown earlier
  // does not use up the offer.
  if (!state || session_offered_) return;
  session_offered_ = true;
  // Runs on the blocking pool with its own client handle, so the main thread does not wait for it.
  runtime_->blocking().spawn([api = state->api] { api->move_restored_session_into_store(); });
}

}  // namespace quorilo
