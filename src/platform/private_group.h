#pragma once
// Whether a group is one user's alone. Each user gets a group of their own
// by default, and under a umask of 002 their folders are writable by it; a
// folder writable by that group is still theirs alone, one writable by a
// group that anybody else is in is not.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorilo {

struct Account {
  uid_t uid = 0;
  gid_t primary_group = 0;
  std::string name;
};

// One entry of the group database. Several entries may share a group id
// (`groupadd -o`), each with members of its own.
struct GroupEntry {
  gid_t gid = 0;
  std::vector<std::string> members;
};

struct UsersAndGroups {
  std::vector<Account> accounts;
  std::vector<GroupEntry> groups;
};

// Every account and every group entry the system's databases list.
UsersAndGroups users_and_groups();

// Whether nobody but `owner` is in the group: the owner is in it (as their
// primary group or listed as a member), no entry with its id lists another
// member, and no other account has it as primary group. A group without an
// entry, or of an owner without an account, is not the owner's.
bool group_is_owners_alone(gid_t gid, uid_t owner, const UsersAndGroups& known);

}  // namespace quorilo
