#include "platform/safe_folders.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "support/mount_namespace.h"
#include "support/root_cases.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;

// Somebody else, and a group with a member other than root, for the cases
// only root can set up.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOthersGroup = 65534;

void make_folder(const fs::path& folder, mode_t mode) {
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

void give_away(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path; }

// Gives the folder the ACL entries `entries` (as setfacl writes them).
void set_acl(const fs::path& folder, const std::string& entries) {
  const std::string command = "setfacl -m '" + entries + "' '" + folder.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Somebody who is not the folder's owner and is named in no group.
const std::string kStranger = "12345";

// Who walks the way: the test's own user, or another (kOtherUser) for whom
// the folders on it are not all open.
enum class Who { kSelf, kAnotherUser };

// Runs `body` as `who`. Another user runs it on a thread of its own whose
// identity alone changes, which only the raw calls do (glibc's change every
// thread's), so the rest of the process keeps running as root.
void run_as(Who who, const std::function<void()>& body) {
  if (who == Who::kSelf) return body();
  std::thread([&] {
    const bool changed = ::syscall(SYS_setgroups, 0, nullptr) == 0 &&
                         ::syscall(SYS_setresgid, kOthersGroup, kOthersGroup, kOthersGroup) == 0 &&
                         ::syscall(SYS_setresuid, kOtherUser, kOtherUser, kOtherUser) == 0;
    if (changed)
      body();
    else
      ADD_FAILURE() << "could not become user " << kOtherUser;
  }).join();
}

// The way from the root to the test's folder, open to another user: the
// temporary folder is made for the test's user alone.
void open_to_another_user(const fs::path& base) {
  for (const fs::path& folder : {base.parent_path(), base}) make_folder(folder, 0755);
}

// "pass/own", another user's folder under "pass", which that user may only
// pass through and whose ACL is `entries`.
void pass_through_with_acl(const fs::path& base, const std::string& entries) {
  open_to_another_user(base);
  make_folder(base / "pass" / "own", 0700);
  give_away(base / "pass" / "own");
  make_folder(base / "pass", 0751);
  set_acl(base / "pass", entries);
}

// Every name under the folder with its kind, modes and owner, links not
// followed: what a refused open must leave exactly as it was.
std::map<fs::path, std::tuple<mode_t, uid_t, gid_t>> everything_in(const fs::path& folder) {
  std::map<fs::path, std::tuple<mode_t, uid_t, gid_t>> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
    found[entry.path()] = {info.st_mode, info.st_uid, info.st_gid};
  }
  return found;
}

std::string with_base(std::string text, const fs::path& base) {
  for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 1))
    text.replace(at, 2, base.string());
  return text;
}

// The folder is opened only where nobody but the user and root could have
// changed a folder or link on the way, whether the modes or an ACL let them;
// a refusal names what is at fault and creates or changes nothing, and
// nothing is made before the whole way is known to pass.
TEST(OwnFolder, IsOpenedOnlyWhereNobodyElseControlsTheWayToIt) {
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path& base)> plant;
    const char* asked;  // under the base
    MissingFolders missing;
    // Under the base: the folder opened, or the refusal ("{}" is the base).
    const char* opened;
    const char* refusal;
    Who who = Who::kSelf;
  };
  const Case cases[] = {
      {"folders of the user's own, the missing ones made", false,
       [](const fs::path& base) { make_folder(base / "home", 0755); }, "home/.local/share/app", MissingFolders::kCreate,
       "home/.local/share/app", nullptr},
      {"the user's own link to a folder of their own", false,
       [](const fs::path& base) {
         make_folder(base / "home/.local/share", 0755);
         make_folder(base / "data/quorilo", 0700);
         fs::create_directory_symlink(base / "data/quorilo", base / "home/.local/share/app");
       },
       "home/.local/share/app", MissingFolders::kCreate, "data/quorilo", nullptr},
      {"a relative link leading up and down again", false,
       [](const fs::path& base) {
         make_folder(base / "home", 0755);
         make_folder(base / "data/quorilo", 0700);
         fs::create_directory_symlink("../data/./quorilo", base / "home/app");
       },
       "home/app", MissingFolders::kFail, "data/quorilo", nullptr},
      {"a sticky folder that others may write into, on the way", false,
       [](const fs::path& base) { make_folder(base / "tmp", 01777); }, "tmp/app", MissingFolders::kCreate, "tmp/app",
       nullptr},
      {"a folder on the way that others may write into", false,
       [](const fs::path& base) { make_folder(base / "shared", 0777); }, "shared/app", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/shared, so the folder {}/shared/app cannot be used safely"},
      {"the folder itself a sticky folder that others may write into", false,
       [](const fs::path& base) { make_folder(base / "tmp", 01777); }, "tmp", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/tmp"},
      {"another user's home with a link to root's folder in it (sudo -E)", true,
       [](const fs::path& base) {
         make_folder(base / "etc", 0755);
         make_folder(base / "home/.local/share", 0755);
         fs::create_directory_symlink(base / "etc", base / "home/.local/share/app");
         for (const char* name : {"home", "home/.local", "home/.local/share", "home/.local/share/app"})
           give_away(base / name);
       },
       "home/.local/share/app", MissingFolders::kCreate, nullptr,
       "The folder {}/home belongs to another user, so the folder {}/home/.local/share/app cannot be used safely"},
      {"another user's link in a sticky folder", true,
       [](const fs::path& base) {
         make_folder(base / "tmp", 01777);
         make_folder(base / "etc", 0755);
         fs::create_directory_symlink(base / "etc", base / "tmp/app");
         give_away(base / "tmp/app");
       },
       "tmp/app", MissingFolders::kCreate, nullptr,
       "The link {}/tmp/app belongs to another user, so the folder {}/tmp/app cannot be used safely"},
      {"another user's folder in a sticky folder", true,
       [](const fs::path& base) {
         make_folder(base / "tmp", 01777);
         make_folder(base / "tmp/app", 0700);
         give_away(base / "tmp/app");
       },
       "tmp/app", MissingFolders::kCreate, nullptr, "The folder {}/tmp/app belongs to another user"},
      {"a folder on the way writable by its group, which is its owner's alone", true,
       [](const fs::path& base) {
         make_folder(base / "home", 0775);
         ASSERT_EQ(::chown((base / "home").c_str(), 0, 0), 0);
       },
       "home/app", MissingFolders::kCreate, "home/app", nullptr},
      {"a folder on the way writable by a group with other members", true,
       [](const fs::path& base) {
         make_folder(base / "home", 0775);
         ASSERT_EQ(::chown((base / "home").c_str(), 0, kOthersGroup), 0);
       },
       "home/app", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/home, so the folder {}/home/app cannot be used safely"},
      {"links that lead to each other", false,
       [](const fs::path& base) {
         fs::create_directory_symlink(base / "b", base / "a");
         fs::create_directory_symlink(base / "a", base / "b");
       },
       "a/app", MissingFolders::kCreate, nullptr,
       "Too many levels of symbolic links (os error 40) at {}/a, on the way to the folder {}/a/app"},
      {"a file in the way", false, [](const fs::path& base) { test::write_file(base / "file", "in the way"); },
       "file/app", MissingFolders::kCreate, nullptr,
       "Not a directory (os error 20) at {}/file, on the way to the folder {}/file/app"},
      {"a missing folder, not to be made", false, [](const fs::path&) {}, "app", MissingFolders::kFail, nullptr,
       "No such file or directory (os error 2)"},
      {"a missing folder, left with \"..\" for a folder that others may write into", false,
       [](const fs::path& base) { make_folder(base / "shared", 0777); }, "new/../shared/app", MissingFolders::kCreate,
       nullptr,
       "Other users may write into the folder {}/shared, so the folder {}/new/../shared/app cannot be used safely"},
      {"missing folders, left with \"..\" for the user's own", false,
       [](const fs::path& base) { make_folder(base / "home", 0755); }, "new/newer/../../home/app",
       MissingFolders::kCreate, "home/app", nullptr},
      {"a folder on the way whose ACL lets another user write", false,
       [](const fs::path& base) {
         make_folder(base / "shared", 0755);
         set_acl(base / "shared", "u:" + kStranger + ":rwx");
       },
       "shared/app", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/shared, so the folder {}/shared/app cannot be used safely"},
      {"a folder on the way whose ACL lets a group that is not the user's alone write", false,
       [](const fs::path& base) {
         make_folder(base / "shared", 0755);
         set_acl(base / "shared", "g:" + std::to_string(kOthersGroup) + ":rwx");
       },
       "shared/app", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/shared, so the folder {}/shared/app cannot be used safely"},
      {"a folder on the way whose ACL names its owner", false,
       [](const fs::path& base) {
         make_folder(base / "home", 0755);
         set_acl(base / "home", "u:" + std::to_string(::geteuid()) + ":rwx");
       },
       "home/app", MissingFolders::kCreate, "home/app", nullptr},
      {"a folder on the way whose ACL's mask takes the others' write away", false,
       [](const fs::path& base) {
         make_folder(base / "home", 0755);
         set_acl(base / "home", "u:" + kStranger + ":rwx,g:" + std::to_string(kOthersGroup) + ":rwx,m::rx");
       },
       "home/app", MissingFolders::kCreate, "home/app", nullptr},
      {"a folder on the way whose ACL lets another user and a group only read, under a mask with write", false,
       [](const fs::path& base) {
         make_folder(base / "home", 0755);
         set_acl(base / "home", "u:" + kStranger + ":rx,g:" + std::to_string(kOthersGroup) + ":rx,m::rwx");
       },
       "home/app", MissingFolders::kCreate, "home/app", nullptr},
      {"a folder on the way whose ACL lets its group, which has other members, write", true,
       [](const fs::path& base) {
         make_folder(base / "shared", 0755);
         ASSERT_EQ(::chown((base / "shared").c_str(), 0, kOthersGroup), 0);
         set_acl(base / "shared", "u:" + std::to_string(::geteuid()) + ":rwx,g::rwx");
       },
       "shared/app", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/shared, so the folder {}/shared/app cannot be used safely"},
      {"a folder on the way whose ACL lets its owner's own group write", true,
       [](const fs::path& base) {
         make_folder(base / "home", 0755);
         ASSERT_EQ(::chown((base / "home").c_str(), 0, 0), 0);
         set_acl(base / "home", "g:0:rwx");
       },
       "home/app", MissingFolders::kCreate, "home/app", nullptr},
      {"a folder on the way whose ACL lets its owner's own group and a group with other members write", true,
       [](const fs::path& base) {
         make_folder(base / "shared", 0755);
         ASSERT_EQ(::chown((base / "shared").c_str(), 0, 0), 0);
         set_acl(base / "shared", "g::rwx,g:" + std::to_string(kOthersGroup) + ":rwx");
       },
       "shared/app", MissingFolders::kCreate, nullptr,
       "Other users may write into the folder {}/shared, so the folder {}/shared/app cannot be used safely"},
      {"a sticky folder on the way whose ACL lets another user write", false,
       [](const fs::path& base) {
         make_folder(base / "tmp", 01755);
         set_acl(base / "tmp", "u:" + kStranger + ":rwx");
       },
       "tmp/app", MissingFolders::kCreate, "tmp/app", nullptr},
      {"the folder itself, whose ACL lets another user write", false,
       [](const fs::path& base) {
         make_folder(base / "app", 0700);
         set_acl(base / "app", "u:" + kStranger + ":rwx");
       },
       "app", MissingFolders::kCreate, nullptr, "Other users may write into the folder {}/app"},
      {"a folder on the way the user may not enter (HOME=/root)", true,
       [](const fs::path& base) {
         open_to_another_user(base);
         make_folder(base / "root", 0700);
       },
       "root/.local/share/app", MissingFolders::kCreate, nullptr,
       "Permission denied (os error 13) at {}/root, on the way to the folder {}/root/.local/share/app",
       Who::kAnotherUser},
      {"a folder on the way that the user may only pass through, whose ACL lets another user write", true,
       [](const fs::path& base) { pass_through_with_acl(base, "u:" + kStranger + ":rwx"); },
       "pass/own", MissingFolders::kFail, nullptr,
       "Other users may write into the folder {}/pass, so the folder {}/pass/own cannot be used safely",
       Who::kAnotherUser},
      {"a folder on the way that the user may only pass through, whose ACL's mask takes the others' write away",
       true,
       [](const fs::path& base) { pass_through_with_acl(base, "u:" + kStranger + ":rwx,m::rx"); },
       "pass/own", MissingFolders::kFail, "pass/own", nullptr, Who::kAnotherUser},
  };
  test::RootCases root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root.runs(c.needs_root, c.what)) continue;
    test::TempDir dir;
    const fs::path base = dir / "base";
    make_folder(base, 0700);
    c.plant(base);
    const auto before = everything_in(base);

    // Where the folder would be made, found without making anything.
    if (c.missing == MissingFolders::kCreate) {
      std::optional<Result<fs::path>> planned;
      run_as(c.who, [&] { planned.emplace(own_folder_path(base / c.asked)); });
      ASSERT_TRUE(planned);
      if (c.refusal) {
        ASSERT_FALSE(planned->ok());
        EXPECT_EQ(planned->error().message(), with_base(c.refusal, base));
      } else {
        ASSERT_TRUE(planned->ok()) << planned->error().message();
        EXPECT_EQ(**planned, base / c.opened);
      }
      EXPECT_EQ(everything_in(base), before);
    }

    std::optional<Result<FileDescriptor>> ran;
    run_as(c.who, [&] { ran.emplace(open_own_folder(base / c.asked, c.missing)); });
    ASSERT_TRUE(ran);
    auto& opened = *ran;
    if (c.refusal) {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error().message(), with_base(c.refusal, base));
      EXPECT_EQ(everything_in(base), before);
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    struct stat got {}, expected {};
    ASSERT_EQ(::fstat(opened->get(), &got), 0);
    ASSERT_EQ(::stat((base / c.opened).c_str(), &expected), 0);
    EXPECT_EQ(std::tie(got.st_dev, got.st_ino), std::tie(expected.st_dev, expected.st_ino));
    // What was missing is made for the user alone.
    for (const auto& [path, kind] : everything_in(base)) {
      if (!before.contains(path)) {
        EXPECT_EQ(std::get<0>(kind) & 07777, 0700u) << path;
      }
    }
  }
  // Only root can give a folder to another user (the suites run as root in CI).
  if (!root.passed_over().empty()) GTEST_SKIP() << "not run without root:" << root.passed_over();
}

// A file system that keeps no ACLs (such as ramfs) answers ENOTSUP for the
// attribute: there the mode's bits alone say who may write, as for a folder
// without an ACL. Each case mounts one in a mount namespace of its own.
TEST(OwnFolder, IsJudgedByItsModeAloneWhereTheFileSystemKeepsNoAcls) {
  struct Case {
    const char* what;
    gid_t group;          // of the folder, which its group may write into
    const char* refusal;  // "{}" is the base; none when the folder is opened
  };
  const Case cases[] = {
      {"a group that is its owner's alone", 0, nullptr},
      {"a group with other members", kOthersGroup,
       "Other users may write into the folder {}/ramfs, so the folder {}/ramfs/app cannot be used safely"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path base = dir / "base", folder = base / "ramfs";
    make_folder(folder, 0700);
    int mounted = 0;
    const int unshared = test::in_own_mount_namespace([&] {
      if (::mount("ramfs", folder.c_str(), "ramfs", 0, "mode=0775") != 0) {
        mounted = errno;
        return;
      }
      ASSERT_EQ(::chown(folder.c_str(), 0, c.group), 0);
      // Only a file system that really keeps none shows anything here.
      ASSERT_EQ(::getxattr(folder.c_str(), "system.posix_acl_access", nullptr, 0), -1);
      ASSERT_EQ(errno, ENOTSUP);
      const auto opened = open_own_folder(folder / "app", MissingFolders::kCreate);
      if (c.refusal) {
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message(), with_base(c.refusal, base));
      } else {
        EXPECT_TRUE(opened.ok()) << opened.error().message();
      }
    });
    if (unshared == EPERM || mounted == EPERM) GTEST_SKIP() << "no right to mount a file system";
    ASSERT_EQ(unshared, 0) << std::strerror(unshared);
    ASSERT_EQ(mounted, 0) << std::strerror(mounted);
  }
}

}  // namespace
}  // namespace quorilo
