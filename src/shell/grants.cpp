/*
 * Builds the fixed table of commands the page may call and finds a caller's grant in it.
 * `build_grants` expands the per-plug-in command lists into "plugin:<name>|<command>" identifiers.
 * Each gets one grant for the window "main", limited to the program's own page, and
 * `plugin:opener|open_url` also gets a scope of allowed address patterns. `find_grant` checks
 * denials first and then the allowed grants in order, matching labels by wildcard.
 */
#include "shell/grants.h"

#include <algorithm>
#include <utility>

#include "shell/wildcard.h"

namespace quorilo {

namespace {

struct PluginCommands {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The granted commands, plug-in by plug-in (119 in all). The core rows are
// the shell's default sets; dialog, opener and process get one command each,
// the deep-link plug-in none.
const std::vector<PluginCommands>& granted_commands() {
  static const std::vector<PluginCommands> table{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"open"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
      {"opener", {"open_url"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return table;
}

// Key under which the opener's address patterns sit in `command_scopes`; only `open_url`'s grant
// refers to it.
constexpr uint64_t kOpenerScope = 1;

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return wildcard_match(pattern, label); });
}

}  // namespace

GrantTable build_grants(std::string_view service_origin) {
  GrantTable table;
  for (const auto& [plugin, commands] : granted_commands())
    for (std::string_view command : commands) {
      std::string identifier = "plugin:" + std::string(plugin) + "|" + std::string(command);
      // Window pattern "main", no web-view patterns, own page only, no scope.
      CommandGrant grant{{"main"}, {}, true, std::nullopt};
      if (identifier == "plugin:opener|open_url") grant.scope = kOpenerScope;
      table.allowed[std::move(identifier)].push_back(std::move(grant));
    }
  // "localhost:*" needs a colon and a port, so the portless local address is listed as its own
  // pattern.
  table.command_scopes[kOpenerScope].allow = {
      {{"url", std::string(service_origin) + "/*"}},
      {{"url", "http://localhost:*/*"}},
      {{"url", "http://localhost/*"}},
  };
  return table;
}

std::string not_allowed_text(std::string_view identifier) {
  return "Command " + std::string(identifier) + " not allowed by ACL";
}

Result<const CommandGrant*> find_grant(const GrantTable& table, std::string_view identifier, const Caller& caller) {
  // A denial matching the caller's window wins over any allowance. `build_grants` leaves `denied`
  // empty, so this only acts on tables filled in some other way.
  if (auto denied = table.denied.find(identifier); denied != table.denied.end())
    for (const CommandGrant& grant : denied->second)
      if (any_match(grant.window_patterns, caller.window_label))
        return Error(not_allowed_text(identifier));
  auto allowed = table.allowed.find(identifier);
  // An identifier with no entry gets the same text as a refused one, so the page cannot tell an
  // unknown command from a forbidden one.
  if (allowed == table.allowed.end()) return Error(not_allowed_text(identifier));
  for (const CommandGrant& grant : allowed->second) {
    // Every grant from `build_grants` is own-page-only, so calls from any other page skip them all
    // and end in refusal.
    if (grant.own_page_only && !caller.own_page) continue;
    // Either label may match, and the first fitting grant in vector order is returned along with
    // its `scope`.
    if (any_match(grant.window_patterns, caller.window_label) ||
        any_match(grant.webview_patterns, caller.webview_label))
      return &grant;
  }
  return Error(not_allowed_text(identifier));
}

}  // namespace quorilo
