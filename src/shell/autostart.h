#pragma once
// Start at login: an XDG autostart entry that starts the program with its
// launch arguments ("--hidden").

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/result.h"

namespace quorilo {

// The text of the autostart entry for `program` started with `arguments`.
std::string autostart_entry(const std::filesystem::path& program, const std::vector<std::string>& arguments);

class Autostart {
 public:
  // `folder` is the autostart folder ($XDG_CONFIG_HOME/autostart);
  // `file_name` names the entry in it.
  Autostart(std::filesystem::path folder, std::string file_name, std::filesystem::path program,
            std::vector<std::string> arguments);

  Status enable() const;
  Status disable() const;
  // The entry exists and the desktop has not switched it off ("Hidden=true"
  // or "X-GNOME-Autostart-enabled=false").
  bool is_enabled() const;

 private:
  std::filesystem::path folder_;
  std::string file_name_;
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
};

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
Result<std::filesystem::path> autostart_folder();

}  // namespace quorilo
