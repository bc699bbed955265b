#pragma once
// The shell's services that the page reaches as plug-in commands.

#include <filesystem>
#include <string>

#include "lib/notices.h"
#include "runtime/runtime.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/plugins.h"

namespace quorilo {

// The program's plug-ins, as it runs with them: plugin:dialog|open,
// plugin:opener|open_url (within the grant's scope),
// plugin:notification|notify (shown through `notices`), the update path
// below, and plugin:autostart|enable, disable, is_enabled (the entry starts
// `program_file` with "--hidden"). `program_file` is the program's path as
// taken at start, before an update can replace the file.
void add_program_plugins(GtkShell& shell, RuntimeHandle runtime, const AppContext& context,
                         const std::filesystem::path& program_file, DesktopNoticesPtr notices);

// The update path: plugin:updater|check and plugin:updater|download_and_install
// (on the task pool) install over `program_file`, and plugin:process|restart
// starts it again in this process's place.
void add_update_plugins(Plugins& plugins, RuntimeHandle runtime, const UpdaterSettings& settings,
                        const std::string& current_version, const std::filesystem::path& program_file);

}  // namespace quorilo
