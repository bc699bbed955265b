/*
 * Resolves the per-user data folders from an XDG variable or, failing that, from HOME. Both paths
 * end in the application identifier.
 */
#include "platform/app_folders.h"

#include <cstdlib>

namespace quorilo {

namespace {

Result<std::filesystem::path> xdg_folder(const char* variable, const char* home_default) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path dir(value);
    // A relative XDG value is ignored and HOME is used instead, e.g. XDG_DATA_HOME=data gives
    // $HOME/.local/share plus the identifier.
    if (dir.is_absolute()) return dir / kAppIdentifier;
  }
  const char* home = std::getenv("HOME");
  // A HOME that is unset, empty or relative leaves no folder, and the error ends the caller's
  // set-up.
  if (!home || !*home || !std::filesystem::path(home).is_absolute())
    return Error(std::string("Could not find the user's data folder (") + variable +
                 " and HOME are not set)");
  return std::filesystem::path(home) / home_default / kAppIdentifier;
}

}  // namespace

Result<std::filesystem::path> local_data_folder() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> roaming_data_folder() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

}  // namespace quorilo
