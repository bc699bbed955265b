#pragma once
// The shell's services that the page reaches as plug-in commands, each
// added to the shell's `Plugins` by its own function.

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"

namespace quorilo {

// plugin:dialog|open
void add_dialog_plugin(GtkShell& shell);
// plugin:opener|open_url, within the grant's scope.
void add_opener_plugin(GtkShell& shell);
// plugin:notification|notify
void add_notification_plugin(GtkShell& shell, const std::string& application_name);
// plugin:updater|check, plugin:updater|download_and_install (on the task pool).
void add_updater_plugin(GtkShell& shell, RuntimeHandle runtime, const AppContext& context);
// plugin:process|restart
void add_process_plugin(GtkShell& shell);
// plugin:autostart|enable, disable, is_enabled; the entry starts the
// program with `arguments`.
void add_autostart_plugin(GtkShell& shell, const std::string& identifier, std::vector<std::string> arguments);

}  // namespace quorilo
