#pragma once
// The desktop program's own parts on the GTK shell (the core's application
// handle): notices through libnotify, the tray icon drawn from the window
// icon, and the shell's callbacks for this launch's arguments, a second
// launch, a close request and the window's showing. The program and its
// desktop tests start through it alike.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/app_state.h"
#include "lib/desktop_program.h"
#include "lib/setup.h"
#include "runtime/result.h"
#include "runtime/runtime.h"
#include "shell/app_context.h"
#include "shell/desktop_notices.h"
#include "shell/gtk_shell.h"
#include "shell/tray_icon.h"

namespace quorilo {

class DesktopParts {
 public:
  // Hangs the callbacks on `shell`; the shell and `context` outlive this
  // object and the run time's tasks. The tray's image is written into
  // `runtime_folder` where that is safe (shell/tray_icon.h).
  DesktopParts(GtkShell& shell, const AppContext& context, RuntimeHandle runtime, AppStateSlotHandle slot,
               std::filesystem::path runtime_folder = user_runtime_folder());
  DesktopParts(const DesktopParts&) = delete;
  DesktopParts& operator=(const DesktopParts&) = delete;

  // The core's set-up with this launch's arguments, on the main thread.
  Status setup(const SetupOptions& options);

  // The tray icon, once set-up built it.
  std::shared_ptr<IndicatorTray> tray() const { return tray_; }

  // The program's desktop notices, shown one after another on their thread,
  // with the tray's icon once the tray is built (the installed icon before).
  DesktopNoticesPtr notices() const { return notices_; }

 private:
  AppStateSlotHandle slot_;
  std::shared_ptr<LibnotifyNotices> notices_;
  std::vector<std::string> arguments_;
  std::shared_ptr<IndicatorTray> tray_;
  std::unique_ptr<DesktopProgram> program_;
};

}  // namespace quorilo
