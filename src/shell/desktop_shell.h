#pragma once
// What the rest of the program uses of the desktop shell: events to the
// page, the window "main", the main thread, and the launch callbacks. The
// shell's GTK and WebKit code stays behind this.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Sends an event to the page's listeners. Any thread: the delivery hops to
  // the main thread.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

  // The window "main"; main thread only.
  virtual void show_window() = 0;
  virtual void hide_window() = 0;
  virtual void unminimise_window() = 0;
  virtual void focus_window() = 0;

  // Runs `job` on the main thread, soon; any thread.
  virtual void run_on_main_thread(std::function<void()> job) = 0;

  // Ends the event loop; `run` then returns `exit_code`. Main thread.
  virtual void quit(int exit_code) = 0;
};

// The program's hooks into the shell, set before it runs. Each is called on
// the main thread; any may be left empty.
struct ShellCallbacks {
  // This launch's own arguments (the program path first), once the window
  // exists and before set-up.
  std::function<void(const std::vector<std::string>& arguments)> on_launch_arguments;
  // A second launch handed its arguments (the program path first) to this
  // instance and ended. Empty: the window is shown, unminimised and focused.
  std::function<void(const std::vector<std::string>& arguments)> on_second_launch;
  // The user asked to close the window. Empty: the window is hidden.
  std::function<void()> on_close_request;
  // Set-up, once, when the loop runs and the window exists (after
  // `on_launch_arguments`). A failed set-up ends the start itself (`quit`).
  std::function<void()> setup;
};

}  // namespace quorilo
