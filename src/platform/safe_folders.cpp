#include "platform/safe_folders.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_errors.h"
#include "platform/path_text.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

// Folders on the way are only looked up through, which needs no right to
// read them.
constexpr int kPassThrough = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The kernel's own limit on links in one path.
constexpr int kMaxLinks = 40;

enum class Owners { kUser, kUserOrRoot };

bool owned_by(uid_t uid, Owners owners) {
  return uid == ::geteuid() || (owners == Owners::kUserOrRoot && uid == 0);
}

std::string shown(const fs::path& path) { return path_text(path.native()); }

// Runs a re-entrant look-up of the user or group database with a buffer
// that grows until the entry fits; null when there is no entry.
template <class Entry, class LookUp>
Entry* look_up(Entry& entry, std::vector<char>& buffer, LookUp look_up_entry) {
  Entry* found = nullptr;
  while (look_up_entry(&entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  return found;
}

// Whether the group has no member but `owner`: the private group each user
// gets by default, under which a umask of 002 leaves folders group-writable.
// A group of nobody (as set-group-id programs use) is not the owner's.
bool group_is_owners_alone(gid_t gid, uid_t owner) {
  std::vector<char> buffer(4096);
  passwd account{};
  const passwd* owner_account =
      look_up(account, buffer, [owner](passwd* entry, char* bytes, size_t size, passwd** found) {
        return ::getpwuid_r(owner, entry, bytes, size, found);
      });
  if (!owner_account) return false;
  const std::string owner_name = owner_account->pw_name;
  bool owner_is_member = owner_account->pw_gid == gid;

  std::vector<char> group_buffer(4096);
  group members{};
  const group* found_group =
      look_up(members, group_buffer, [gid](group* entry, char* bytes, size_t size, group** found) {
        return ::getgrgid_r(gid, entry, bytes, size, found);
      });
  if (!found_group) return false;
  for (char** member = found_group->gr_mem; *member; ++member) {
    if (owner_name != *member) return false;
    owner_is_member = true;
  }
  // The accounts whose primary group it is are not listed among its members.
  bool others = false;
  ::setpwent();
  while (const passwd* next = look_up(account, buffer, ::getpwent_r))
    if (next->pw_gid == gid && next->pw_uid != owner) {
      others = true;
      break;
    }
  ::endpwent();
  return owner_is_member && !others;
}

bool only_owner_writes(const struct stat& folder) {
  if (folder.st_mode & S_IWOTH) return false;
  return !(folder.st_mode & S_IWGRP) || group_is_owners_alone(folder.st_gid, folder.st_uid);
}

// Why someone but the owners allowed could change the names in the folder;
// none when nobody can. A sticky folder on the way is passed through: there,
// others may add names but not take or rename ours, and each name taken from
// it is checked in turn.
std::optional<std::string> distrust(const struct stat& folder, const fs::path& path, Owners owners, bool on_the_way) {
  if (!owned_by(folder.st_uid, owners)) return "The folder " + shown(path) + " belongs to another user";
  if (!only_owner_writes(folder) && !(on_the_way && (folder.st_mode & S_ISVTX)))
    return "Other users may write into the folder " + shown(path);
  return std::nullopt;
}

// The names of a path in order, without the root, empty names and ".".
std::deque<std::string> names_in(const fs::path& path) {
  std::deque<std::string> names;
  for (const fs::path& name : path)
    if (!name.empty() && name != "/" && name != ".") names.push_back(name.native());
  return names;
}

Result<std::string> link_target(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length < 0) return os_error(errno);
  if (static_cast<size_t>(length) == target.size()) return os_error(ENAMETOOLONG);
  target.resize(static_cast<size_t>(length));
  return target;
}

Result<FileDescriptor> pass_into(int folder, const char* name) {
  FileDescriptor opened(::openat(folder, name, kPassThrough));
  if (opened.get() < 0) return os_error(errno);
  return opened;
}

}  // namespace

Status check_own_folder(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  if (auto why = distrust(info, path, Owners::kUser, false)) return Error(*why);
  return {};
}

Result<FileDescriptor> open_own_folder(const fs::path& path, MissingFolders missing) {
  std::error_code ec;
  const fs::path wanted = fs::absolute(path, ec);
  if (ec) return os_error(ec.value());
  // What is refused names the folder at fault and, when that is another, the
  // folder that was asked for.
  fs::path at_path = "/";
  auto refuse = [&](const std::string& why) {
    return Error(at_path == wanted ? why : why + ", so the folder " + shown(wanted) + " cannot be used safely");
  };

  std::deque<std::string> names = names_in(wanted);
  auto at = pass_into(AT_FDCWD, "/");
  if (!at) return at.error();
  int links = 0;
  for (;;) {
    struct stat folder {};
    if (::fstat(at->get(), &folder) != 0) return os_error(errno);
    const bool last = names.empty();
    if (auto why = distrust(folder, at_path, last ? Owners::kUser : Owners::kUserOrRoot, !last)) return refuse(*why);
    if (last) break;
    const std::string name = std::move(names.front());
    names.pop_front();

    struct stat entry {};
    if (::fstatat(at->get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || missing == MissingFolders::kFail) return os_error(errno);
      if (::mkdirat(at->get(), name.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
      if (::fstatat(at->get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
    }
    if (S_ISLNK(entry.st_mode)) {
      // Followed here, name by name, so that the folders it leads to are
      // checked as well.
      if (!owned_by(entry.st_uid, Owners::kUserOrRoot))
        return refuse("The link " + shown(at_path / name) + " belongs to another user");
      if (++links > kMaxLinks) return os_error(ELOOP);
      auto target = link_target(at->get(), name);
      if (!target) return target.error();
      const std::deque<std::string> target_names = names_in(*target);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      if (target->starts_with('/')) {
        at = pass_into(AT_FDCWD, "/");
        if (!at) return at.error();
        at_path = "/";
      }
      continue;
    }
    auto next = pass_into(at->get(), name.c_str());
    if (!next) return next.error();
    at = std::move(next);
    at_path = name == ".." ? at_path.parent_path() : at_path / name;
  }
  // Opened again for reading, which listing it and changing its modes need.
  FileDescriptor folder(::openat(at->get(), ".", kOpenFolder));
  if (folder.get() < 0) return os_error(errno);
  return folder;
}

}  // namespace quorilo
