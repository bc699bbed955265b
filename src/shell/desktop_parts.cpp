/*
 * Assembles the desktop program on the GTK shell. The constructor creates the notices and a tray
 * builder, which DesktopProgram runs later during set-up. It also hangs the shell callbacks that
 * forward to the program. Every callback reads `slot_` or `arguments_`, so the launch arguments
 * must arrive before setup is called.
 */
#include "shell/desktop_parts.h"

#include <utility>

namespace quorilo {

DesktopParts::DesktopParts(GtkShell& shell, const AppContext& context, RuntimeHandle runtime,
                           AppStateSlotHandle slot, std::filesystem::path runtime_folder)
    : slot_(std::move(slot)),
      notices_(std::make_shared<LibnotifyNotices>(context.identity.product_name, kInstalledIconName)) {
  // The builder captures `this` and `context` by reference. It runs inside program_->setup and
  // stores the tray for tray().
  TrayBuilder build_tray = [this, &context, runtime_folder = std::move(runtime_folder)](
                               auto on_item) -> Result<TrayIconPtr> {
    if (!context.window_icon) return Error("app icon");
    const WindowIcon& icon = *context.window_icon;
    auto tray = build_tray_icon({icon.width, icon.height, icon.rgba}, runtime_folder, std::move(on_item));
    if (!tray) return tray;
    tray_ = std::dynamic_pointer_cast<IndicatorTray>(*tray);
    // The notices show what the tray shows: its image's file only where
    // that was written.
    notices_->set_icon(tray_->icon());
    return tray;
  };
  program_ = std::make_unique<DesktopProgram>(std::move(runtime), shell, notices_, std::move(build_tray));

  ShellCallbacks& callbacks = shell.callbacks();
  // Stored here and read at setup, so this callback must fire before setup.
  callbacks.on_launch_arguments = [this](const std::vector<std::string>& arguments) { arguments_ = arguments; };
  callbacks.on_second_launch = [this](const std::vector<std::string>& arguments) {
    program_->on_second_launch(arguments);
  };
  callbacks.on_close_request = [this] { program_->on_close_request(*slot_); };
  callbacks.on_window_shown = [this] { program_->on_window_shown(*slot_); };
}

Status DesktopParts::setup(const SetupOptions& options) { return program_->setup(options, arguments_, *slot_); }

}  // namespace quorilo
