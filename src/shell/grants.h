#pragma once
// Which of the shell's and plug-ins' commands the page may call: every grant
// is for the window "main" and the program's own page only. The table is
// fixed data, built once at start and never changed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

struct CommandGrant {
  std::vector<std::string> window_patterns;   // matched against the calling window's label
  std::vector<std::string> webview_patterns;  // matched against the calling web view's label
  bool own_page_only = true;                  // every grant here is for the program's own page
  std::optional<uint64_t> scope;
};

struct GrantScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<uint64_t, GrantScope> command_scopes;
  std::map<std::string, GrantScope, std::less<>> global_scopes;
  // False: the program's own commands are not tested against the grants
  // when they come from the program's own page.
  bool apply_to_own_commands = false;
};

// The grants, with the opener's first address pattern made from the
// service's origin ("https://quorilo.com" → "https://quorilo.com/*").
GrantTable build_grants(std::string_view service_origin);

// Who calls: the label of the window (and of its web view) and whether the
// calling page is the program's own.
struct Caller {
  std::string window_label;
  std::string webview_label;
  bool own_page = false;
};

// "Command {} not allowed by ACL".
std::string not_allowed_text(std::string_view identifier);

// The grant that lets `caller` run the command, or the refusal.
Result<const CommandGrant*> find_grant(const GrantTable& table, std::string_view identifier, const Caller& caller);

}  // namespace quorilo
