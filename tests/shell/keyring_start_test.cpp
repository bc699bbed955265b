// The program's start where the desktop's keyring keeps its callers waiting:
// run by the ctest entry "shell_desktop" (QUORILO_DESKTOP_TESTS=1); skipped
// elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "api/session.h"
#include "program_process.h"
#include "queue/account.h"
#include "queue/statement.h"
#include "silent_secret_service.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How many jobs of the queue in `folder` belong to `account`.
int64_t jobs_of(const fs::path& folder, const std::string& account) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2((folder / "queue.sqlite").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  QueueDb db(raw);
  auto count = query_int64(db.lock(), "SELECT COUNT(*) FROM jobs WHERE account_id = ?1", account);
  return count && *count ? **count : -1;
}

// A desktop whose Secret Service never answers, as a keyring waiting for a
// password nobody types: the session that an earlier start had to leave in
// "session.json" signs the program in, and the window shows at once.
TEST(DesktopKeyring, AKeyringThatNeverAnswersKeepsNeitherTheWindowNorTheSessionWaiting) {
  if (!std::getenv("QUORILO_DESKTOP_TESTS")) GTEST_SKIP() << "needs a display: ctest -R shell_desktop";
  test::TempDir home;
  const fs::path data = home / "data" / "app.quorilo.uploader";
  fs::create_directories(data);
  {
    // A job queued before any account was bound: binding the stored account
    // gives it that account, which the program does once it holds a session.
    auto db = open_queue_db(data, "queue.sqlite");
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_TRUE(set_pref(**db, pref::kAccount, "acc-1"));
    ASSERT_TRUE(execute((*db)->lock(), "INSERT INTO jobs (event_id, event_name, source, quality) "
                                       "VALUES ('e-1', 'Party', '3 photos', 'standard')"));
  }
  test::write_file(data / "session.json", session_to_json({"access", "refresh", 1700000000000}));

  test::SilentSecretService keyring;
  const std::vector<std::string> env{"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + keyring.address(),
                                     // Nothing the program sends leaves this machine.
                                     "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"};
  const fs::path log = home / "program.log";
  test::Process program({QUORILO_PROGRAM_PATH}, env, log);

  ASSERT_TRUE(test::wait_for([] { return test::window_state() == "IsViewable"; }, 60s)) << test::read_file(log);
  const auto shown = std::chrono::steady_clock::now();
  // Set-up asks the keyring as the window comes up; the window waits for no
  // answer.
  ASSERT_TRUE(test::wait_for([&] { return keyring.first_call().has_value(); }, 10s));
  EXPECT_LT(shown - *keyring.first_call(), 5s);
  // Signed in with the session from the file: the stored account is bound.
  EXPECT_TRUE(test::wait_for([&] { return jobs_of(data, "acc-1") == 1; }, 5s)) << test::read_file(log);
  EXPECT_TRUE(fs::exists(data / "session.json"));
}

}  // namespace
}  // namespace quorilo
