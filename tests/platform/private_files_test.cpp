#include "platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/file_descriptor.h"
#include "support/mount_namespace.h"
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
  EXPECT_EQ(made.error().message(), "Not a directory (os error 20) at " + (dir / "data").string());
}

// Some containers and chroots mount no /proc, through which glibc changes
// the modes of a name without following a link. Here the tightening runs on
// a thread with a mount namespace of its own, from which /proc is taken;
// only root (with the right to mount) may do that.
TEST(PrivateFolder, TightensItsFilesWhereNoProcIsMounted) {
  test::TempDir dir;
  const fs::path folder = dir / "data";
  test::write_file(folder / "queue.sqlite", "q");
  test::write_file(dir / "outside.txt", "o");
  fs::create_symlink(dir / "outside.txt", folder / "link");
  for (const fs::path& path : {folder / "queue.sqlite", dir / "outside.txt"}) ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  const int unshared = test::in_own_mount_namespace([&] {
    ASSERT_EQ(::umount2("/proc", MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_NE(::access("/proc/self/fd", F_OK), 0);
    make_files_private(folder);
  });
  if (unshared == EPERM) GTEST_SKIP() << "no right to make a mount namespace";
  ASSERT_EQ(unshared, 0) << std::strerror(unshared);
  EXPECT_EQ(mode_of(folder / "queue.sqlite"), 0600u);
  EXPECT_EQ(mode_of(dir / "outside.txt"), 0644u);
}

// The look at a name and the change of its modes are two steps: a name that
// turns from the user's file into a link in between must not take the link's
// target with it. Here a name in the folder swaps with a link elsewhere as
// fast as it can, and its file keeps coming back with modes to tighten.
TEST(PrivateFolder, FilesAreNeverTightenedThroughALinkThatTookTheirName) {
  test::TempDir dir;
  const fs::path folder = dir / "data", aside = dir / "aside", target = dir / "target.txt";
  fs::create_directories(aside);
  test::write_file(folder / "queue.sqlite", "q");
  test::write_file(target, "t");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  fs::create_symlink(target, aside / "queue.sqlite");
  const FileDescriptor file(::open((folder / "queue.sqlite").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) {
      ::fchmod(file.get(), 0644);
      ::renameat2(AT_FDCWD, (folder / "queue.sqlite").c_str(), AT_FDCWD, (aside / "queue.sqlite").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  for (int round = 0; round < 20000 && mode_of(target) == 0644; ++round) make_files_private(folder);
  done = true;
  swapper.join();
  EXPECT_EQ(mode_of(target), 0644u);
}

// The instance lock's file: made for the user alone, opened again as it is,
// and never through a link at its name.
TEST(PrivateFile, IsOpenedInTheUsersOwnFolderButNeverThroughALink) {
  test::TempDir dir;
  const fs::path folder = dir / "data";
  fs::create_directories(folder);
  test::write_file(dir / "target.txt", "t");
  ASSERT_EQ(::chmod((dir / "target.txt").c_str(), 0644), 0);
  fs::create_symlink(dir / "target.txt", folder / "link.lock");

  for (int time = 0; time < 2; ++time) {
    auto opened = open_private_file(folder / "instance.lock");
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ(mode_of(folder / "instance.lock"), 0600u);
  }
  auto through_link = open_private_file(folder / "link.lock");
  ASSERT_FALSE(through_link.ok());
  EXPECT_EQ(through_link.error().message(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(mode_of(dir / "target.txt"), 0644u);
  EXPECT_EQ(test::read_file(dir / "target.txt"), "t");

  // The folder is checked as the data folder is.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto in_open_folder = open_private_file(folder / "instance.lock");
  ASSERT_FALSE(in_open_folder.ok());
  EXPECT_EQ(in_open_folder.error().message(), "Other users may write into the folder " + folder.string());
}

}  // namespace
}  // namespace quorilo
