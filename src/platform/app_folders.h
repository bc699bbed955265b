#pragma once
// The per-user data folders of the application: local data under
// $XDG_DATA_HOME (default ~/.local/share) and roaming data under
// $XDG_CONFIG_HOME (default ~/.config), each joined with the identifier.

#include <filesystem>
#include <string_view>

#include "runtime/result.h"

namespace quorilo {

inline constexpr std::string_view kAppIdentifier = "app.quorilo.uploader";

struct AppFolders {
  std::filesystem::path local;
  std::filesystem::path roaming;
};

// Resolves both folders from the environment; fails when neither the XDG
// variable nor HOME gives an absolute path.
Result<std::filesystem::path> local_data_folder();
Result<std::filesystem::path> roaming_data_folder();

}  // namespace quorilo
