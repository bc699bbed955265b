#pragma once
// What the core asks of the desktop shell around it: the page's events, the
// window "main" and the end of the event loop. The shell implements it over
// GTK; tests record the calls.
//
// The core holds the handle by reference: the shell is built first and
// outlives everything the core starts with it (the desktop program, the event
// sink and the tray, which the run time's tasks reach until the run time is
// dropped). The program never drops either: it ends the process from `main`.

#include <string>

#include <nlohmann/json.hpp>

namespace quorilo {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to the page. Callable from any thread; a failure is dropped.
  virtual void emit(const std::string& name, const nlohmann::ordered_json& payload) = 0;

  // The window "main"; main thread only, each failure dropped.
  virtual void show_window() = 0;
  virtual void unminimise_window() = 0;
  virtual void focus_window() = 0;
  virtual void hide_window() = 0;
  virtual void minimise_window() = 0;

  // Ends the event loop, and with it the process, with this exit code.
  virtual void quit(int exit_code) = 0;
};

// Shows, unminimises and focuses the window "main", in that order.
inline void show_main_window(AppHandle& app) {
  app.show_window();
  app.unminimise_window();
  app.focus_window();
}

}  // namespace quorilo
