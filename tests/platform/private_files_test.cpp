#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Only the folder and the files directly in it are the program's: a folder
// inside keeps its modes, and a link's target outside is never touched.
TEST(PrivateFolder, TightensTheFolderAndItsFilesButNothingBeyond) {
  test::TempDir dir;
  const fs::path folder = dir / "data";
  test::write_file(folder / "queue.sqlite", "q");
  test::write_file(folder / "inner" / "kept.txt", "k");
  test::write_file(dir / "outside.txt", "o");
  fs::create_symlink(dir / "outside.txt", folder / "link");
  for (const fs::path& path : {folder, folder / "queue.sqlite", folder / "inner", dir / "outside.txt"})
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);

  ASSERT_TRUE(make_private_folder(folder).ok());
  make_files_private(folder);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "queue.sqlite"), 0700u);  // the user's own bits stay
  EXPECT_EQ(mode_of(folder / "inner"), 0755u);
  EXPECT_EQ(mode_of(dir / "outside.txt"), 0755u);
}

TEST(PrivateFolder, AFileInItsPlaceIsNotAFolder) {
  test::TempDir dir;
  test::write_file(dir / "data", "in the way");
  const Status made = make_private_folder(dir / "data");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quorilo
