#pragma once
// The dialog plug-in's `open`: a folder, or one or several files with the
// page's filters, chosen in the desktop's own file chooser.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.h"
#include "shell/plugins.h"

typedef struct _GtkWindow GtkWindow;

namespace quorilo {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// From the call's arguments: {options: {directory, multiple, title,
// defaultPath, filters: [{name, extensions}]}} (or those keys at the top).
Result<DialogOptions> parse_dialog_options(const nlohmann::ordered_json& args);

// The answer for the chosen paths (GTK's file names: bytes): null when none
// was chosen, one path, or a list when several may be chosen. Each path is
// its reversible text (`path_text`), so what the user picked is what the
// page hands back to be scanned.
nlohmann::ordered_json dialog_answer(const DialogOptions& options, const std::vector<std::string>& paths);

// A pattern that matches `extension` in any case: "jpg" → "*.[jJ][pP][gG]".
std::string any_case_pattern(const std::string& extension);

// Shows the dialog over `parent` and answers when the user has chosen.
// Main thread.
void open_file_dialog(GtkWindow* parent, const DialogOptions& options, PageReply reply);

}  // namespace quorilo
