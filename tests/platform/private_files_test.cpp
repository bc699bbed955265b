#include "platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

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

// Runs `body` on a thread of its own each of whose openat calls is held,
// before the kernel looks its path up, until `before_open` has run with that
// path: whatever `before_open` changes lands exactly between a look at a
// name and its open. Answers false where the process may not filter its own
// calls.
bool with_each_open_held(const std::function<void()>& body,
                         const std::function<void(std::string_view path)>& before_open) {
  std::promise<int> listening;  // the listener, or -errno
  std::thread opener([&] {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    const int listener = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                             ? static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                          SECCOMP_FILTER_FLAG_NEW_LISTENER, &program))
                             : -1;
    listening.set_value(listener < 0 ? -errno : listener);
    if (listener >= 0) body();
  });
  const int listener = listening.get_future().get();
  if (listener < 0) {
    opener.join();
    return false;
  }
  const FileDescriptor owned(listener);
  // The listener hangs up once the filtered thread has ended.
  for (pollfd ready{listener, POLLIN, 0}; ::poll(&ready, 1, -1) >= 0 && (ready.revents & POLLIN);) {
    seccomp_notif held{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &held) != 0) continue;
    // The path is in this process's memory, and stays put while its call waits.
    before_open(reinterpret_cast<const char*>(held.data.args[1]));
    seccomp_notif_resp go_on{};
    go_on.id = held.id;
    go_on.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &go_on);
  }
  opener.join();
  return true;
}

// The look at a name and the change of its modes are two steps: whatever
// takes the name of the user's file in between keeps its modes. A link must
// not take its target with it, a folder is not the user's file, and a FIFO
// is neither changed nor left to keep the tightening waiting for a writer.
// Each newcomer takes the name while the open that follows the look is held.
TEST(PrivateFolder, NothingThatTakesAFilesNameBeforeItsOpenIsTightened) {
  // Each puts its newcomer at `name` and answers what must keep its modes.
  using Newcomer = fs::path (*)(const fs::path& name, const fs::path& dir);
  const std::pair<const char*, Newcomer> newcomers[] = {
      {"a link",
       [](const fs::path& name, const fs::path& dir) {
         test::write_file(dir / "target.txt", "t");
         fs::create_symlink(dir / "target.txt", name);
         return dir / "target.txt";
       }},
      {"a folder",
       [](const fs::path& name, const fs::path&) {
         fs::create_directory(name);
         return name;
       }},
      {"a FIFO",
       [](const fs::path& name, const fs::path&) {
         EXPECT_EQ(::mkfifo(name.c_str(), 0755), 0) << std::strerror(errno);
         return name;
       }},
  };
  for (const auto& [what, place] : newcomers) {
    SCOPED_TRACE(what);
    test::TempDir dir;
    const fs::path folder = dir / "data";
    test::write_file(folder / "queue.sqlite", "q");
    ASSERT_EQ(::chmod((folder / "queue.sqlite").c_str(), 0644), 0);

    fs::path kept;
    const bool held = with_each_open_held([&] { make_files_private(folder); }, [&](std::string_view path) {
      if (path != "queue.sqlite" || !kept.empty()) return;
      fs::rename(folder / "queue.sqlite", dir / "queue.sqlite");
      kept = place(folder / "queue.sqlite", dir.path());
      ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
    });
    if (!held) GTEST_SKIP() << "no right to filter this process's calls";
    ASSERT_FALSE(kept.empty()) << "the file was never opened";
    EXPECT_EQ(mode_of(kept), 0755u);
  }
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
