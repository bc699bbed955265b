#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one GtkApplication (one instance
// per session; a second launch hands its arguments over and ends), the
// window "main" with its web view, the page served from the private scheme,
// the command channel and events. All GTK and WebKit code of the shell
// lives behind this class.

#include <memory>
#include <string>

#include "runtime/result.h"
#include "shell/app_context.h"
#include "shell/command_channel.h"
#include "shell/desktop_shell.h"
#include "shell/plugins.h"

typedef struct _GtkWindow GtkWindow;

namespace quorilo {

// The page's private origin.
inline constexpr std::string_view kPageScheme = "quorilo-app";
inline constexpr std::string_view kPageOrigin = "quorilo-app://localhost";

// Whether `uri` (may be null) is a page of the private origin: the only
// address any frame of the window may be taken to.
bool is_own_page(const char* uri);

struct ShellOptions {
  // The application id on the session bus (empty: the identifier); tests
  // give their own.
  std::string application_id;
};

class GtkShell final : public DesktopShell {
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

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void show_window() override;
  void hide_window() override;
  void unminimise_window() override;
  void focus_window() override;
  void run_on_main_thread(std::function<void()> job) override;
  void quit(int exit_code) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs `job` on the main thread (at once when called there).
void invoke_on_main_thread(std::function<void()> job);

}  // namespace quorilo
