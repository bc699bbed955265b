/*
 * Checks that walk_directory reports each folder before the entries inside it, lists a directory
 * link as a link without entering it, and yields nothing for a root that is a file or is missing.
 * Returning false from the callback keeps the walker out of that folder.
 */
#include "platform/dir_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;

TEST(DirWalk, FoldersComeBeforeTheirContentsAndLinksAreNotFollowed) {
  test::TempDir dir;
  test::write_file(dir / "root/a/b/deep.txt", "12345");
  test::write_file(dir / "root/skip/x.txt", "1");
  test::write_file(dir / "target/t.txt", "1");
  fs::create_directory_symlink(dir / "target", dir / "root/link");
  std::vector<std::string> seen;
  walk_directory((dir / "root").string() + "/", [&](const DirWalkEntry& e) {
    // Strips the temporary folder's prefix so entries read as "/root/a"; the trailing slash on the
    // root must not double up.
    seen.push_back(e.path().substr(dir.path().string().size()));
    if (e.name() == "deep.txt") {
      EXPECT_EQ(e.depth(), 3);
      EXPECT_EQ(e.stat()->size, 5u);
    }
    if (e.name() == "link") {
      EXPECT_EQ(e.type(), DirWalkEntry::Type::Symlink);
    }
    return e.name() != "skip";
  });
  // A missing path answers seen.size(), so being below 5 proves it was visited.
  auto at = [&](const std::string& p) { return std::find(seen.begin(), seen.end(), p) - seen.begin(); };
  // a, a/b, deep.txt, skip and link; skip's x.txt and the link's t.txt are never reached.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_LT(at("/root/a"), at("/root/a/b"));
  EXPECT_LT(at("/root/a/b"), at("/root/a/b/deep.txt"));
  EXPECT_LT(at("/root/skip"), 5);
  EXPECT_LT(at("/root/link"), 5);
}

TEST(DirWalk, ARootThatIsNoFolderYieldsNothing) {
  test::TempDir dir;
  test::write_file(dir / "file.txt", "1");
  int visits = 0;
  for (const char* root : {"file.txt", "missing"})
    walk_directory((dir / root).string(), [&](const DirWalkEntry&) { return ++visits, true; });
  EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace quorilo
