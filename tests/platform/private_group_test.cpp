#include "platform/private_group.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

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

}  // namespace
}  // namespace quorilo
