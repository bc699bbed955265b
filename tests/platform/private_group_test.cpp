#include "platform/private_group.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quorilo {
namespace {

// The rule with the databases it reads given as a table, so that every way
// another user can be in a group is tried without touching the machine's.
TEST(PrivateGroup, IsTheOwnersAloneOnlyWhenNobodyElseIsInItAnyWay) {
  const Account me{1000, 1000, "me"}, eve{1001, 1001, "eve"};
  struct Case {
    const char* what;
    UsersAndGroups known;
    bool alone;
  };
  const Case cases[] = {
      {"the owner's own group, as their primary group", {{me, eve}, {{1000, {}}, {1001, {}}}}, true},
      {"a group the owner is listed in alone", {{me}, {{1000, {}}, {2000, {"me"}}}}, true},
      {"a group that lists another member", {{me, eve}, {{1000, {"me", "eve"}}}}, false},
      {"another account's primary group too", {{me, eve, {1002, 1000, "mallory"}}, {{1000, {}}}}, false},
      {"a second entry with the same id that lists another member",
       {{me, eve}, {{1000, {}}, {1001, {}}, {1000, {"eve"}}}},
       false},
      {"a group of nobody", {{{1000, 100, "me"}}, {{1000, {}}, {100, {}}}}, false},
      {"a group without an entry", {{me}, {}}, false},
      {"an owner without an account", {{eve}, {{1000, {}}}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(group_is_owners_alone(1000, 1000, c.known), c.alone) << c.what;
}

// The system's databases, as listed, hold the test's own account and group.
TEST(PrivateGroup, TheSystemsDatabasesAreListed) {
  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_TRUE(me);
  const UsersAndGroups known = users_and_groups();
  EXPECT_TRUE(std::ranges::any_of(known.accounts, [&](const Account& account) {
    return account.uid == me->pw_uid && account.primary_group == me->pw_gid && account.name == me->pw_name;
  }));
  EXPECT_TRUE(std::ranges::any_of(known.groups, [&](const GroupEntry& entry) { return entry.gid == me->pw_gid; }));
}

// Every account with its primary group, and every group entry with its
// members, as the system's own getpwent and getgrent list them, in their
// order. A listing that took the user id for the primary group, or lost
// members, shows only where the system has an account whose primary group
// is not its user id and a group that lists members: without them, the test
// ends as skipped.
TEST(PrivateGroup, ListsEveryAccountAndGroupEntryAsTheSystemDoes) {
  using AccountRow = std::tuple<uid_t, gid_t, std::string>;
  using GroupRow = std::pair<gid_t, std::vector<std::string>>;
  std::vector<AccountRow> system_accounts;
  ::setpwent();
  while (const passwd* account = ::getpwent())
    system_accounts.emplace_back(account->pw_uid, account->pw_gid, account->pw_name);
  ::endpwent();
  std::vector<GroupRow> system_groups;
  ::setgrent();
  while (const group* entry = ::getgrent()) {
    auto& [gid, members] = system_groups.emplace_back(entry->gr_gid, std::vector<std::string>{});
    for (char** member = entry->gr_mem; *member; ++member) members.emplace_back(*member);
  }
  ::endgrent();

  const UsersAndGroups known = users_and_groups();
  std::vector<AccountRow> listed_accounts;
  for (const Account& account : known.accounts)
    listed_accounts.emplace_back(account.uid, account.primary_group, account.name);
  std::vector<GroupRow> listed_groups;
  for (const GroupEntry& entry : known.groups) listed_groups.emplace_back(entry.gid, entry.members);
  EXPECT_EQ(listed_accounts, system_accounts);
  EXPECT_EQ(listed_groups, system_groups);

  if (std::ranges::none_of(system_accounts, [](const AccountRow& row) { return std::get<0>(row) != std::get<1>(row); }))
    GTEST_SKIP() << "compared, but no account here has a primary group other than its user id";
  if (std::ranges::none_of(system_groups, [](const GroupRow& row) { return !row.second.empty(); }))
    GTEST_SKIP() << "compared, but no group here lists members";
}

}  // namespace
}  // namespace quorilo
