#include "platform/private_group.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace quorilo {

namespace {

// The databases are listed through one position the whole process shares,
// so two listings at once would each miss entries.
std::mutex listing;

// Runs a re-entrant listing of the user or group database with a buffer
// that grows until each entry fits, handing every entry to `take`.
template <class Entry, class Next, class Take>
void list_entries(Next next_entry, Take take) {
  std::vector<char> buffer(4096);
  Entry entry{};
  for (;;) {
    Entry* found = nullptr;
    const int error = next_entry(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found) return;
    take(*found);
  }
}

}  // namespace

UsersAndGroups users_and_groups() {
  UsersAndGroups known;
  const std::lock_guard lock(listing);
  ::setpwent();
  list_entries<passwd>(::getpwent_r, [&](const passwd& account) {
    known.accounts.push_back({account.pw_uid, account.pw_gid, account.pw_name});
  });
  ::endpwent();
  ::setgrent();
  list_entries<group>(::getgrent_r, [&](const group& entry) {
    GroupEntry& kept = known.groups.emplace_back(GroupEntry{entry.gr_gid, {}});
    for (char** member = entry.gr_mem; *member; ++member) kept.members.emplace_back(*member);
  });
  ::endgrent();
  return known;
}

bool group_is_owners_alone(gid_t gid, uid_t owner, const UsersAndGroups& known) {
  const auto owner_account =
      std::ranges::find_if(known.accounts, [owner](const Account& account) { return account.uid == owner; });
  if (owner_account == known.accounts.end()) return false;
  bool owner_is_member = owner_account->primary_group == gid;
  bool has_entry = false;
  for (const GroupEntry& entry : known.groups) {
    if (entry.gid != gid) continue;
    has_entry = true;
    for (const std::string& member : entry.members) {
      if (member != owner_account->name) return false;
      owner_is_member = true;
    }
  }
  // The accounts whose primary group it is are not listed among its members.
  const bool others_primary = std::ranges::any_of(known.accounts, [&](const Account& account) {
    return account.primary_group == gid && account.uid != owner;
  });
  return has_entry && owner_is_member && !others_primary;
}

}  // namespace quorilo
