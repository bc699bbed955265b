#pragma once
// The desktop program's own part of start-up and of the shell's callbacks:
// the event sink with its notices, the signed-out notice,
// the tray, deep links at launch and from later launches, and closing to the
// tray. The shell supplies the window, the page, the notices and the tray
// icon through small interfaces; everything decided here is plain C++.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/notices.h"
#include "lib/setup.h"
#include "lib/tray.h"
#include "runtime/result.h"
#include "runtime/runtime.h"

namespace quorilo {

// Builds the tray icon with the menu `kTrayMenu`; each click on an item calls
// `on_item` with the item's id on the main thread.
using TrayBuilder = std::function<Result<TrayIconPtr>(std::function<void(std::string_view item_id)> on_item)>;

class DesktopProgram {
 public:
  // `app` outlives the program and the run time's tasks (see `AppHandle`).
  DesktopProgram(RuntimeHandle runtime, AppHandle& app, DesktopNoticesPtr notices, TrayBuilder build_tray);
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Runs set-up once, on the main thread, with the program's arguments (its
  // own path first); the shell has kept the window hidden under "--hidden".
  // A failure is what the start ends with.
  Status setup(const SetupOptions& options, const std::vector<std::string>& arguments, AppStateSlot& slot);

  // A second launch of the program handed over its arguments (main thread).
  void on_second_launch(const std::vector<std::string>& arguments);

  // A close request of the window "main" (main thread): hides it while a
  // tray host shows the icon, else minimises it.
  void on_close_request(const AppStateSlot& slot);

  // The window "main" was mapped on screen (main thread). The first time
  // after set-up, a session restored from "session.json" is offered to the
  // credential store in the background: its prompt, if it shows one, then
  // comes over the program's window, never before it.
  void on_window_shown(const AppStateSlot& slot);

 private:
  Status add_tray_and_links(const AppState& state, const std::vector<std::string>& arguments);

  RuntimeHandle runtime_;
  AppHandle& app_;
  DesktopNoticesPtr notices_;
  TrayBuilder build_tray_;
  // Set once the launch links are handled; later launches' links wait here.
  PendingRequestsHandle pending_;
  // The tray icon, once set-up built it.
  TrayIconPtr tray_;
  // Whether the restored session was offered to the credential store.
  bool session_offered_ = false;
};

}  // namespace quorilo
