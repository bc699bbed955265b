#include "platform/safe_folders.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_errors.h"
#include "platform/folder_writers.h"
#include "platform/path_text.h"
#include "platform/private_group.h"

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

// Whether nobody but the folder's owner may change the names in it, whatever
// gives them the right: the mode's bits or the folder's ACL.
Result<bool> only_owner_writes(int fd, const fs::path& path, const struct stat& folder) {
  auto writers = folder_writers(fd, path, folder);
  if (!writers) return writers.error();
  if (writers->everyone) return false;
  if (std::ranges::any_of(writers->users, [&](uid_t user) { return user != folder.st_uid; })) return false;
  if (writers->groups.empty()) return true;
  const UsersAndGroups known = users_and_groups();
  return std::ranges::all_of(writers->groups,
                             [&](gid_t group) { return group_is_owners_alone(group, folder.st_uid, known); });
}

// Why someone but the owners allowed could change the names in the folder
// open at `fd`; none when nobody can. A sticky folder on the way is passed
// through: there, others may add names but not take or rename ours, and each
// name taken from it is checked in turn.
using Reason = std::optional<std::string>;
Result<Reason> distrust(int fd, const struct stat& folder, const fs::path& path, Owners owners, bool on_the_way) {
  if (!owned_by(folder.st_uid, owners)) return Reason("The folder " + shown(path) + " belongs to another user");
  if (on_the_way && (folder.st_mode & S_ISVTX)) return Reason();
  auto only_owner = only_owner_writes(fd, path, folder);
  if (!only_owner) return only_owner.error();
  if (!*only_owner) return Reason("Other users may write into the folder " + shown(path));
  return Reason();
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

enum class Missing { kFail, kPlan, kCreate };

struct WayEnd {
  // The folder, open for reading; none in a plan.
  FileDescriptor folder;
  // The folder's own path: every link on the way followed, and in a plan the
  // folders it would make.
  fs::path path;
};

// Walks to `path` one name at a time from the root, checking every folder
// and link on the way. With `kPlan`, a missing folder is taken as one to be
// made, which is empty, so every name below it is missing too until ".."
// climbs out of it again; nothing is made or opened.
Result<WayEnd> walk(const fs::path& path, Missing missing) {
  std::error_code ec;
  const fs::path wanted = fs::absolute(path, ec);
  if (ec) return os_error(ec.value());
  fs::path at_path = "/";
  // What is refused names the folder at fault and, when that is another, the
  // folder that was asked for.
  auto refuse = [&](const std::string& why) {
    return Error(at_path == wanted ? why : why + ", so the folder " + shown(wanted) + " cannot be used safely");
  };
  // A folder that does not let the user in, a link too many and a file where
  // a folder should be stop the walk where they are met, which the refusal
  // names; other failures are the operating system's alone.
  auto stopped = [&](int errnum, const fs::path& where) {
    const Error error = os_error(errnum);
    if (errnum != EACCES && errnum != ELOOP && errnum != ENOTDIR) return error;
    return error.wrap(error.message() + " at " + shown(where) +
                      (where == wanted ? "" : ", on the way to the folder " + shown(wanted)));
  };

  std::deque<std::string> names = names_in(wanted);
  FileDescriptor at(::open("/", kPassThrough));
  if (at.get() < 0) return os_error(errno);
  // The folders still to be made below `at_path`, in a plan.
  std::vector<std::string> to_make;
  int links = 0;
  for (;;) {
    const bool last = names.empty();
    if (to_make.empty()) {
      struct stat folder {};
      if (::fstat(at.get(), &folder) != 0) return os_error(errno);
      auto why = distrust(at.get(), folder, at_path, last ? Owners::kUser : Owners::kUserOrRoot, !last);
      if (!why) return why.error();
      if (*why) return refuse(**why);
    }
    if (last) break;
    std::string name = std::move(names.front());
    names.pop_front();
    if (!to_make.empty()) {
      if (name == "..")
        to_make.pop_back();
      else
        to_make.push_back(std::move(name));
      continue;
    }

    struct stat entry {};
    if (::fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || missing == Missing::kFail) return stopped(errno, at_path);
      if (missing == Missing::kPlan) {
        to_make.push_back(std::move(name));
        continue;
      }
      if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return stopped(errno, at_path);
      if (::fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return stopped(errno, at_path);
    }
    if (S_ISLNK(entry.st_mode)) {
      // Followed here, name by name, so that the folders it leads to are
      // checked as well.
      if (!owned_by(entry.st_uid, Owners::kUserOrRoot))
        return refuse("The link " + shown(at_path / name) + " belongs to another user");
      if (++links > kMaxLinks) return stopped(ELOOP, at_path / name);
      auto target = link_target(at.get(), name);
      if (!target) return target.error();
      const std::deque<std::string> target_names = names_in(*target);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      if (target->starts_with('/')) {
        at = FileDescriptor(::open("/", kPassThrough));
        if (at.get() < 0) return os_error(errno);
        at_path = "/";
      }
      continue;
    }
    FileDescriptor next(::openat(at.get(), name.c_str(), kPassThrough));
    if (next.get() < 0) return stopped(errno, at_path / name);
    at = std::move(next);
    at_path = name == ".." ? at_path.parent_path() : at_path / name;
  }
  if (missing == Missing::kPlan) {
    for (const std::string& name : to_make) at_path /= name;
    return WayEnd{FileDescriptor(-1), std::move(at_path)};
  }
  // Opened again for reading, which listing it and changing its modes need.
  FileDescriptor folder(::openat(at.get(), ".", kOpenFolder));
  if (folder.get() < 0) return stopped(errno, at_path);
  return WayEnd{std::move(folder), std::move(at_path)};
}

}  // namespace

Status check_own_folder(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  auto why = distrust(fd, info, path, Owners::kUser, false);
  if (!why) return why.error();
  if (*why) return Error(**why);
  return {};
}

Result<FileDescriptor> open_own_folder(const fs::path& path, MissingFolders missing) {
  // Nothing is made before the whole way is known to be safe: a path that
  // climbs out of a missing folder with ".." into one that is refused must
  // not leave that folder behind.
  if (missing == MissingFolders::kCreate)
    if (auto planned = walk(path, Missing::kPlan); !planned) return planned.error();
  auto end = walk(path, missing == MissingFolders::kCreate ? Missing::kCreate : Missing::kFail);
  if (!end) return end.error();
  return std::move(end->folder);
}

Result<fs::path> own_folder_path(const fs::path& path) {
  auto end = walk(path, Missing::kPlan);
  if (!end) return end.error();
  return std::move(end->path);
}

}  // namespace quorilo
