#include "platform/runtime_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "support/root_cases.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "app.quorilo.uploader";
constexpr const char* kFile = "quorilo-uploader-tray.png";
// Somebody else, for the cases only root can set up.
constexpr uid_t kOtherUser = 65534;
// A group with a member other than the user (its primary group's account).
constexpr gid_t kOthersGroup = 65534;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

void make_folder(const fs::path& folder, mode_t mode) {
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

TEST(RuntimeFile, IsWrittenPrivatelyAndASecondWriteReplacesIt) {
  test::TempDir dir;
  const fs::path folder = dir / kFolder;
  const fs::path file = folder / kFile;

  auto written = write_runtime_file(dir.path(), kFolder, kFile, "first");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, file);
  EXPECT_EQ(test::read_file(file), "first");
  EXPECT_TRUE(S_ISREG(mode_of(file)));
  EXPECT_EQ(mode_of(file) & 0177, 0u) << std::oct << mode_of(file);
  EXPECT_TRUE(S_ISDIR(mode_of(folder)));
  EXPECT_EQ(mode_of(folder) & 07777, 0700u) << std::oct << mode_of(folder);

  // The next start writes it again, over the old one.
  written = write_runtime_file(dir.path(), kFolder, kFile, "second");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(test::read_file(file), "second");
  EXPECT_EQ(names_in(folder), std::set<std::string>{kFile});

  // A crashed run of the same process id left its temporary file behind.
  test::write_file(folder / ("." + std::string(kFile) + "." + std::to_string(::getpid())), "left over");
  written = write_runtime_file(dir.path(), kFolder, kFile, "third");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(test::read_file(file), "third");
  EXPECT_EQ(names_in(folder), std::set<std::string>{kFile});
}

// Whatever another user could have planted in the runtime folder, nothing is
// written through it: the file is written only where the folders are the
// user's own, and a link at its own path is replaced, never followed.
TEST(RuntimeFile, IsNeverWrittenThroughALink) {
  struct Case {
    const char* what;
    bool needs_root;
    // Sets the scene in the runtime folder; `secret` is a file of the user's
    // that a link may point at, in a folder of its own.
    std::function<void(const fs::path& runtime, const fs::path& secret)> plant;
    bool written;
  };
  const Case cases[] = {
      {"a link at the file's path in folders of the user's own", false,
       [](const fs::path& runtime, const fs::path& secret) {
         make_folder(runtime / kFolder, 0700);
         fs::create_symlink(secret, runtime / kFolder / kFile);
       },
       true},
      {"a link at the file's path in another user's runtime folder (su)", true,
       [](const fs::path& runtime, const fs::path& secret) {
         make_folder(runtime / kFolder, 0700);
         fs::create_symlink(secret, runtime / kFolder / kFile);
         for (const fs::path& path : {runtime / kFolder / kFile, runtime / kFolder, runtime})
           ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
       },
       false},
      {"a runtime folder that others may write into", false,
       [](const fs::path& runtime, const fs::path& secret) {
         ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0);
         fs::create_directory_symlink(secret.parent_path(), runtime / kFolder);
       },
       false},
      {"a runtime folder that only its group may write into, a group with other members", true,
       [](const fs::path& runtime, const fs::path&) {
         ASSERT_EQ(::chmod(runtime.c_str(), 0770), 0);
         ASSERT_EQ(::chown(runtime.c_str(), ::getuid(), kOthersGroup), 0);
       },
       false},
      {"a runtime folder that only others may write into", false,
       [](const fs::path& runtime, const fs::path&) { ASSERT_EQ(::chmod(runtime.c_str(), 0702), 0); }, false},
      {"a runtime folder that is a link", false,
       [](const fs::path& runtime, const fs::path& secret) {
         fs::remove(runtime);
         fs::create_directory_symlink(secret.parent_path(), runtime);
       },
       false},
      {"the program's folder a link to elsewhere", false,
       [](const fs::path& runtime, const fs::path& secret) {
         fs::create_directory_symlink(secret.parent_path(), runtime / kFolder);
       },
       false},
      {"the program's folder owned by another user", true,
       [](const fs::path& runtime, const fs::path& secret) {
         make_folder(runtime / kFolder, 0700);
         fs::create_symlink(secret, runtime / kFolder / kFile);
         ASSERT_EQ(::chown((runtime / kFolder).c_str(), kOtherUser, kOtherUser), 0);
       },
       false},
      {"the program's folder writable by others", false,
       [](const fs::path& runtime, const fs::path& secret) {
         make_folder(runtime / kFolder, 0777);
         fs::create_symlink(secret, runtime / kFolder / kFile);
       },
       false},
      {"the program's folder writable by its group only, a group with other members", true,
       [](const fs::path& runtime, const fs::path& secret) {
         make_folder(runtime / kFolder, 0720);
         ASSERT_EQ(::chown((runtime / kFolder).c_str(), ::getuid(), kOthersGroup), 0);
         fs::create_symlink(secret, runtime / kFolder / kFile);
       },
       false},
      {"the program's folder writable by others only", false,
       [](const fs::path& runtime, const fs::path& secret) {
         make_folder(runtime / kFolder, 0703);
         fs::create_symlink(secret, runtime / kFolder / kFile);
       },
       false},
      {"a file in place of the program's folder", false,
       [](const fs::path& runtime, const fs::path&) { test::write_file(runtime / kFolder, "in the way"); },
       false},
  };
  test::RootCases root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root.runs(c.needs_root, c.what)) continue;
    test::TempDir dir;
    const fs::path runtime = dir / "runtime";
    const fs::path secret = dir / "private" / "secret";
    make_folder(runtime, 0700);
    make_folder(secret.parent_path(), 0700);
    test::write_file(secret, "secret");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    c.plant(runtime, secret);

    auto written = write_runtime_file(runtime, kFolder, kFile, "icon");
    EXPECT_EQ(written.ok(), c.written) << (written ? written->string() : written.error().message());
    if (written) {
      EXPECT_TRUE(S_ISREG(mode_of(*written)));
      EXPECT_EQ(test::read_file(*written), "icon");
    }
    EXPECT_EQ(names_in(secret.parent_path()), std::set<std::string>{"secret"});
    EXPECT_EQ(test::read_file(secret), "secret");
    EXPECT_EQ(mode_of(secret) & 07777, 0600u);
  }
  // Only root can give a folder to another user (the suites run as root in CI).
  if (!root.passed_over().empty()) GTEST_SKIP() << "not run without root:" << root.passed_over();
}

// A folder at the file's name cannot be replaced by the file: nothing is
// answered, since nothing was written where the path leads, and the
// temporary file goes.
TEST(RuntimeFile, AFileThatCannotTakeItsNameIsNotAnswered) {
  test::TempDir dir;
  const fs::path folder = dir / kFolder;
  make_folder(folder, 0700);
  make_folder(folder / kFile, 0700);
  test::write_file(folder / kFile / "inside", "kept");

  auto written = write_runtime_file(dir.path(), kFolder, kFile, "icon");
  ASSERT_FALSE(written) << written->string();
  EXPECT_EQ(written.error().find_os_error() ? written.error().find_os_error()->code : 0, EISDIR)
      << written.error().message();
  EXPECT_EQ(names_in(folder), std::set<std::string>{kFile});
  EXPECT_EQ(test::read_file(folder / kFile / "inside"), "kept");
}

}  // namespace
}  // namespace quorilo
