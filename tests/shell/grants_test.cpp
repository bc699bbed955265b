/*
 * Checks the command permission table that build_grants makes for a given service origin, and the
 * decisions find_grant takes from it. Each allowed command identifier maps to grants listing
 * window labels, webview labels, whether only the program's own page may call, and an optional
 * scope; the one scope, for opening links, lists URL patterns. find_grant answers a grant or an
 * error naming the refused command.
 */
#include "shell/grants.h"

#include <gtest/gtest.h>

#include <set>

namespace quorilo {
namespace {

// The usual caller: label "main" twice and true for showing the program's own page, the flag the
// cases below turn off for a foreign page.
const Caller kMainOwn{"main", "main", true};

class Grants : public ::testing::Test {
 protected:
  GrantTable table = build_grants("https://quorilo.com");
};

TEST_F(Grants, The119AllowedCommandsEachWithOneGrantForMain) {
  EXPECT_EQ(table.allowed.size(), 119u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_FALSE(table.apply_to_own_commands);
  std::map<std::string, int> per_plugin;
  for (const auto& [identifier, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << identifier;
    EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webview_patterns.empty());
    EXPECT_TRUE(grants[0].own_page_only);
    EXPECT_EQ(grants[0].scope.has_value(), identifier == "plugin:opener|open_url") << identifier;
    // Identifiers look like "plugin:opener|open_url": skipping the seven characters of "plugin:"
    // and stopping at '|' (index 13) leaves the six-character "opener".
    const std::string plugin = identifier.substr(7, identifier.find('|') - 7);
    ++per_plugin[plugin];
  }
  // The counts add up to the 119 commands checked above.
  const std::map<std::string, int> expected{{"app", 8},        {"event", 4},   {"image", 5},     {"menu", 22},
                                            {"path", 8},       {"resources", 1}, {"tray", 12},   {"webview", 4},
                                            {"window", 28},    {"autostart", 3}, {"dialog", 1},  {"notification", 17},
                                            {"opener", 1},     {"process", 1}, {"updater", 4}};
  EXPECT_EQ(per_plugin, expected);
}

TEST_F(Grants, TheOpenerScope) {
  ASSERT_EQ(table.command_scopes.size(), 1u);
  const GrantScope& scope = table.command_scopes.at(1);
  ASSERT_EQ(scope.allow.size(), 3u);
  EXPECT_EQ(scope.allow[0]["url"], "https://quorilo.com/*");
  EXPECT_EQ(scope.allow[1]["url"], "http://localhost:*/*");
  EXPECT_EQ(scope.allow[2]["url"], "http://localhost/*");
  EXPECT_TRUE(scope.deny.empty());
  // Another origin changes only the first pattern.
  EXPECT_EQ(build_grants("http://127.0.0.1:8787").command_scopes.at(1).allow[0]["url"], "http://127.0.0.1:8787/*");
}

TEST_F(Grants, Decisions) {
  struct Case {
    const char* identifier;
    Caller caller;
    bool allowed;
  };
  // Commands of a plugin are allowed one by one: dialog open passes but save and message do not,
  // and process restart passes but exit does not.
  const Case cases[] = {
      {"plugin:dialog|open", kMainOwn, true},
      {"plugin:dialog|save", kMainOwn, false},
      {"plugin:dialog|message", kMainOwn, false},
      {"plugin:process|restart", kMainOwn, true},
      {"plugin:process|exit", kMainOwn, false},
      {"plugin:opener|open_url", kMainOwn, true},
      {"plugin:opener|open_path", kMainOwn, false},
      {"plugin:opener|reveal_item_in_dir", kMainOwn, false},
      {"plugin:deep-link|get_current", kMainOwn, false},
      {"plugin:updater|download", kMainOwn, true},
      {"plugin:updater|install", kMainOwn, true},
      {"plugin:notification|notify", kMainOwn, true},
      {"plugin:window|title", kMainOwn, true},
      {"plugin:dialog|open", {"other", "other", true}, false},   // another window of our own page
      {"plugin:dialog|open", {"main", "main", false}, false},    // a foreign page in the window
      {"plugin:dialog|open", {"mainx", "mainx", true}, false},   // "main" has no wildcard
      {"plugin:Dialog|open", kMainOwn, false},                   // identifiers are exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier + std::string(" from ") + c.caller.window_label);
    auto grant = find_grant(table, c.identifier, c.caller);
    EXPECT_EQ(grant.ok(), c.allowed);
    if (!grant.ok()) {
      // Every refusal, whatever its reason, gives the same message naming the identifier.
      EXPECT_EQ(grant.error().message(), "Command " + std::string(c.identifier) + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace quorilo
