#pragma once
// A depth-first walk of a folder tree with opendir/readdir: entries come in
// the order the file system lists them, a folder before its contents, links
// below the root are never followed. An entry that cannot be read is skipped;
// it never ends the walk.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorilo {

struct FileStat {
  uint64_t size = 0;
  timespec modified{};
};

class DirWalkEntry {
 public:
  enum class Type { Directory, Symlink, Regular, Other };

  std::string_view name() const { return name_; }
  int depth() const { return depth_; }  // 1 for the entries of the root
  Type type() const { return type_; }
  // The root's text joined with the names below it by one "/" each (none
  // doubled when the root ends with one).
  std::string path() const;
  // Size and last write, as the listing gives them (the link itself, never
  // its target); none when they cannot be read.
  std::optional<FileStat> stat() const;

 private:
  friend class DirWalker;
  DirWalkEntry(int dir_fd, const std::string& dir_path, std::string_view name, int depth, Type type)
      : dir_fd_(dir_fd), dir_path_(dir_path), name_(name), depth_(depth), type_(type) {}
  int dir_fd_;
  const std::string& dir_path_;
  std::string_view name_;
  int depth_;
  Type type_;
};

// Called for every entry below the root; for a directory, answers whether
// to enter it.
using DirVisitor = std::function<bool(const DirWalkEntry&)>;

// Walks the folder `root` (followed when it is a link). A root that cannot
// be opened as a folder yields nothing.
void walk_directory(const std::string& root, const DirVisitor& visit);

}  // namespace quorilo
