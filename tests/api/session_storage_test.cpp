#include "api/session_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

struct Storage : ::testing::Test {
  test::TempDir dir;
  SessionStorage storage{dir.path(), nullptr};
  fs::path file = dir / "session.json";
  fs::path tmp = dir / "session.json.tmp";
};

TEST(SessionJson, WritesTheCompactForm) {
  EXPECT_EQ(session_to_json({"a\"b", "r", 1700000000123}),
            R"({"access_token":"a\"b","refresh_token":"r","saved_at":1700000000123})");
}

// saved_at is 128 bits wide: a stored value beyond 64 bits is read exactly
// and written back unchanged; beyond 128 bits is no session.
TEST(SessionJson, SavedAtHoldsUpTo128Bits) {
  const std::string largest = "340282366920938463463374607431768211455";  // 2^128 - 1
  for (const std::string& digits : {std::string("18446744073709551616"), largest}) {
    const std::string text = R"({"access_token":"a","refresh_token":"r","saved_at":)" + digits + "}";
    auto session = session_from_json(text);
    ASSERT_TRUE(session) << digits;
    EXPECT_EQ(session_to_json(*session), text);
  }
  EXPECT_TRUE(session_from_json(R"({"access_token":"a","refresh_token":"r","saved_at":18446744073709551617})")->saved_at >
              session_from_json(R"({"access_token":"a","refresh_token":"r","saved_at":18446744073709551616})")->saved_at);
  EXPECT_FALSE(session_from_json(R"({"access_token":"a","refresh_token":"r","saved_at":340282366920938463463374607431768211456})"));
  EXPECT_FALSE(session_from_json(R"({"access_token":"a","refresh_token":"r","saved_at":1e30})"));
}

TEST(SessionJson, ReadsOnlyAWholeValidRecord) {
  EXPECT_TRUE(session_from_json(R"( {"access_token":"a","refresh_token":"r","saved_at":0,"x":1} )"));
  for (const char* bad : {
           R"({"access_token":"a","refresh_token":"r"})",
           R"({"access_token":"a","refresh_token":"r","saved_at":-1})",
           R"({"access_token":"a","refresh_token":"r","saved_at":-0})",
           "\xEF\xBB\xBF" R"({"access_token":"a","refresh_token":"r","saved_at":5})",
           R"({"access_token":"a","refresh_token":"r","saved_at":1.5})",
           R"({"access_token":"a","refresh_token":"r","saved_at":"5"})",
           R"({"access_token":"a","refresh_token":"r","saved_at":5} x)",
           R"({"access_token":"a","access_token":"b","refresh_token":"r","saved_at":5})",
           R"({"access_token":1,"refresh_token":"r","saved_at":5})",
           R"([])",
           "",
       })
    EXPECT_FALSE(session_from_json(bad)) << bad;
}

TEST_F(Storage, WritesAPrivateFileThroughItsTemporaryFile) {
  test::write_file(tmp, "left by a failed write");
  ::chmod(tmp.c_str(), 0644);
  ASSERT_TRUE(storage.write_file({"a", "r", 5}));
  EXPECT_EQ(test::read_file(file), R"({"access_token":"a","refresh_token":"r","saved_at":5})");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_EQ(storage.read_file()->access_token, "a");
}

TEST_F(Storage, FailedFileWriteSaysSavingTheSession) {
  fs::create_directory(tmp);  // the temporary file cannot be created
  auto saved = storage.write_file({"a", "r", 5});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "saving the session");
  EXPECT_NE(saved.error().find_os_error(), nullptr);
}

// A write that fails after the temporary file was made (a full disk, a
// session.json that cannot be replaced) leaves no temporary file behind.
TEST_F(Storage, AFailedFileWriteLeavesNoTemporaryFile) {
  test::write_file(file / "in-the-way", "x");  // session.json cannot be replaced
  auto saved = storage.write_file({"a", "r", 5});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(Storage, RemovingTakesTheFileAndTheTemporaryFile) {
  test::write_file(file, "x");
  test::write_file(tmp, "x");
  EXPECT_TRUE(storage.remove_files());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(storage.remove_files());  // nothing left: still fine
  EXPECT_FALSE(storage.read_file());
}

// A file that stays fails the removal, naming it and the reason; the other
// one still goes.
TEST_F(Storage, RemovingFailsNamingTheFileThatStays) {
  test::write_file(file, "x");
  fs::create_directory(tmp);  // no unlink takes a folder
  auto removed = storage.remove_files();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), tmp.string() + ": Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace quorilo
