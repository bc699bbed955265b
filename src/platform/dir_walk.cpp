/*
 * Walks a folder tree depth-first with an explicit stack holding one open directory stream per
 * level, so deep trees never grow the call stack. Each entry reaches the visitor as a
 * `DirWalkEntry` that borrows its parent's descriptor, path and name, so it is usable only during
 * that call. Sub-folders are opened relative to their parent's descriptor and never through a
 * link.
 */
#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace quorilo {

namespace {
std::string joined(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  // Adds a slash only when needed: ("/a/", "b") and ("/a", "b") both give "/a/b".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += name;
  return path;
}
}  // namespace

std::string DirWalkEntry::path() const { return joined(dir_path_, name_); }

std::optional<FileStat> DirWalkEntry::stat() const {
  struct stat st;
  // AT_SYMLINK_NOFOLLOW reads the link itself; any failure of the call gives none.
  if (::fstatat(dir_fd_, name_.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileStat{static_cast<uint64_t>(st.st_size), st.st_mtim};
}

class DirWalker {
 public:
  static void walk(const std::string& root, const DirVisitor& visit);

 private:
  struct Frame {
    DIR* dir;
    std::string path;
    int depth;
  };
  static DIR* open_dir(int at_fd, const char* name, int flags);
  static std::optional<DirWalkEntry::Type> type_of(int dir_fd, const dirent& entry);
};

void walk_directory(const std::string& root, const DirVisitor& visit) { DirWalker::walk(root, visit); }

DIR* DirWalker::open_dir(int at_fd, const char* name, int flags) {
  int fd = ::openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return dir;
}

std::optional<DirWalkEntry::Type> DirWalker::type_of(int dir_fd, const dirent& entry) {
  using Type = DirWalkEntry::Type;
  switch (entry.d_type) {
    case DT_DIR: return Type::Directory;
    case DT_LNK: return Type::Symlink;
    case DT_REG: return Type::Regular;
    case DT_UNKNOWN: break;
    default: return Type::Other;
  }
  // Some file systems do not report the type in the listing.
  struct stat st;
  // A failed lookup here makes the walk skip the entry without calling the visitor.
  if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return Type::Directory;
  if (S_ISLNK(st.st_mode)) return Type::Symlink;
  if (S_ISREG(st.st_mode)) return Type::Regular;
  return Type::Other;
}

void DirWalker::walk(const std::string& root, const DirVisitor& visit) {
  // The root is followed when it is a link; nothing below it is.
  DIR* root_dir = open_dir(AT_FDCWD, root.c_str(), 0);
  // A root that cannot be opened as a folder visits nothing.
  if (!root_dir) return;
  std::vector<Frame> stack;
  stack.push_back({root_dir, root, 0});
  while (!stack.empty()) {
    DIR* dir = stack.back().dir;
    // The listed entry is only valid until the next readdir on this stream, so it is used before
    // the loop reads again.
    const dirent* listed = ::readdir(dir);
    if (!listed) {  // the end, or a listing that broke off: the folder is done
      ::closedir(dir);
      stack.pop_back();
      continue;
    }
    if (std::strcmp(listed->d_name, ".") == 0 || std::strcmp(listed->d_name, "..") == 0) continue;
    const int dir_fd = ::dirfd(dir);
    auto type = type_of(dir_fd, *listed);
    if (!type) continue;
    const int depth = stack.back().depth + 1;
    DirWalkEntry entry(dir_fd, stack.back().path, listed->d_name, depth, *type);
    // The visitor's answer only matters for folders. A link to a folder has the type Symlink, so
    // it is never entered.
    if (!visit(entry) || *type != DirWalkEntry::Type::Directory) continue;
    // O_NOFOLLOW makes the open fail if the name is a link by now, so the walk never leaves the
    // tree through one.
    DIR* child = open_dir(dir_fd, listed->d_name, O_NOFOLLOW);
    if (!child) continue;  // an unreadable folder is skipped, the walk goes on
    // The child frame keeps the entry's depth, so its entries get one more: the root's entries are
    // 1, their children 2.
    stack.push_back({child, entry.path(), depth});
  }
}

}  // namespace quorilo
