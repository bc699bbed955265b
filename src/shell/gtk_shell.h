#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one GtkApplication (one instance
// per session; a second launch hands its arguments over and ends), the
// window "main" with its web view, the page served from the private scheme,
// the command channel and events. All GTK and WebKit code of the shell
// lives behind this class.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/app_handle.h"
#include "runtime/result.h"
#include "shell/app_context.h"
#include "shell/command_channel.h"
#include "shell/plugins.h"

typedef struct _GtkWindow GtkWindow;

namespace quorilo {

// The page's private origin.
inline constexpr std::string_view kPageScheme = "quorilo-app";
inline constexpr std::string_view kPageOrigin = "quorilo-app://localhost";

// The program's hooks into the shell, set before it runs. Each is called on
// the main thread; any may be left empty.
struct ShellCallbacks {
  // Once this process is the session's instance, before any window exists.
  // False ends the start there (the callback has called `quit`).
  std::function<bool()> may_start;
  // This launch's own arguments (the program path first), once the window
  // exists and before set-up.
  std::function<void(const std::vector<std::string>& arguments)> on_launch_arguments;
  // A second launch handed its arguments (the program path first) to this
  // instance and ended. Empty: the window is shown, unminimised and focused.
  std::function<void(const std::vector<std::string>& arguments)> on_second_launch;
  // The user asked to close the window. Empty: the window is hidden.
  std::function<void()> on_close_request;
  // The display mapped the window "main" (each time it shows).
  std::function<void()> on_window_shown;
  // Set-up, once, when the loop runs and the window exists (after
  // `on_launch_arguments`). A failed set-up ends the start itself (`quit`).
  std::function<void()> setup;
};

// Whether `uri` (may be null) is a page of the private origin: the only
// address any frame of the window may be taken to.
bool is_own_page(const char* uri);

// Whether the top frame may show the document at `uri` (may be null): only
// the page itself, `page` (the address the shell loads, which a reload
// keeps), also after a jump within it; never another address of the origin,
// such as one of the page's own files.
bool is_the_page(const char* uri, std::string_view page);

struct ShellOptions {
  // The application id on the session bus (empty: the identifier); tests
  // give their own.
  std::string application_id;
};

// The shell is the core's application handle. Whoever builds it keeps it
// for the whole run: the core holds it by reference (see `AppHandle`).
class GtkShell final : public AppHandle {
 public:
  GtkShell(const AppContext& context, ShellOptions options, CommandChannel::InvokeHandler invoke_handler);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The plug-in handlers and the program's callbacks; set them before `run`.
  Plugins& plugins();
  ShellCallbacks& callbacks();

  // Runs the application until `quit` and answers the exit code (a second
  // launch answers 0 once it handed its arguments over). Fails when there
  // is no display to show the window on.
  Result<int> run(int argc, char** argv);

  // The window "main" (null before the first launch made it); main thread.
  GtkWindow* window() const;

  // Runs `body` as the body of an async function in the page and answers
  // its result as JSON text (a thrown error or rejection is a failure).
  // Main thread.
  void run_script(const std::string& body, std::function<void(Result<std::string> json)> done);

  // Any thread: the delivery hops to the main thread, and is dropped when
  // the shell is gone by then.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void show_window() override;
  void hide_window() override;
  void unminimise_window() override;
  void focus_window() override;
  void minimise_window() override;
  void quit(int exit_code) override;

 private:
  struct Impl;
  // Shared only with the jobs queued to the main thread, which hold it
  // weakly: a job that runs after the shell is gone does nothing.
  std::shared_ptr<Impl> impl_;
};

// Queues `job` to the main loop; any thread. It never runs on the calling
// thread before this returns, and runs only while the main loop does.
void invoke_on_main_thread(std::function<void()> job);

}  // namespace quorilo
