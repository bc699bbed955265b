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
// plugin:notification|notify (shown through `notices`), the updater and
// process plug-ins below, and plugin:autostart|enable, disable, is_enabled
// (the entry starts `program_file` with "--hidden"). `program_file` is the
// program's path as taken at start, before an update can replace the file.
void add_program_plugins(GtkShell& shell, RuntimeHandle runtime, const AppContext& context,
                         const std::filesystem::path& program_file, DesktopNoticesPtr notices);

// plugin:updater|check and plugin:updater|download_and_install (on the task
// pool): a signed release is installed over `program_file`.
void add_updater_plugin(Plugins& plugins, RuntimeHandle runtime, const UpdaterSettings& settings,
                        const std::string& current_version, const std::filesystem::path& program_file);

// plugin:process|restart: `program_file` starts again in this process's
// place, so an installed update is what runs.
void add_process_plugin(Plugins& plugins, const std::filesystem::path& program_file);

}  // namespace quorilo
