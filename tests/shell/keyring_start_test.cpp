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
#include "secret_service_stand_in.h"
#include "shared/server_identity.h"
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

// A data folder whose queue has the account "acc-1" stored and one job
// queued before any account was bound: binding the stored account gives it
// that account, which the program does once it holds a session.
fs::path data_folder_with_a_job(const fs::path& home) {
  const fs::path data = home / "data" / "app.quorilo.uploader";
  fs::create_directories(data);
  auto db = open_queue_db(data, "queue.sqlite");
  EXPECT_TRUE(db) << db.error().message();
  if (!db) return data;
  EXPECT_TRUE(set_pref(**db, pref::kAccount, "acc-1"));
  EXPECT_TRUE(execute((*db)->lock(), "INSERT INTO jobs (event_id, event_name, source, quality) "
                                     "VALUES ('e-1', 'Party', '3 photos', 'standard')"));
  return data;
}

// The program's environment: folders under `home`, the session bus `bus`.
std::vector<std::string> program_environment(const fs::path& home, const std::string& bus) {
  return {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus,
          // Nothing the program sends leaves this machine.
          "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"};
}

// A desktop whose Secret Service never answers, as a keyring waiting for a
// password nobody types: the session that an earlier start had to leave in
// "session.json" signs the program in, and the window shows at once.
TEST(DesktopKeyring, AKeyringThatNeverAnswersKeepsNeitherTheWindowNorTheSessionWaiting) {
  if (!std::getenv("QUORILO_DESKTOP_TESTS")) GTEST_SKIP() << "needs a display: ctest -R shell_desktop";
  test::TempDir home;
  const fs::path data = data_folder_with_a_job(home.path());
  test::write_file(data / "session.json", session_to_json({"access", "refresh", 1700000000000}));

  test::SilentSecretService keyring;
  const fs::path log = home / "program.log";
  test::Process program({QUORILO_PROGRAM_PATH}, program_environment(home.path(), keyring.address()), log);

  ASSERT_TRUE(test::wait_for([] { return test::window_state() == "IsViewable"; }, 60s)) << test::read_file(log);
  const auto shown = std::chrono::steady_clock::now();
  // Set-up asks the keyring as the window comes up; the window waits for no
  // answer.
  ASSERT_TRUE(test::wait_for([&] { return keyring.first_call().has_value(); }, 10s));
  EXPECT_LT(shown - *keyring.first_call(), 5s);
  // Signed in with the session from the file: the stored account is bound.
  EXPECT_TRUE(test::wait_for([&] { return jobs_of(data, "acc-1") == 1; }, 60s)) << test::read_file(log);
  EXPECT_TRUE(fs::exists(data / "session.json"));
}

// A login keyring that is locked at start, as on desktops that log in
// without a password: the program's read raises the keyring's unlock prompt
// and the window shows meanwhile. The prompt stays up for as long as the
// person takes (the program never withdraws it), and once they type the
// password the program signs in with the keyring's session, without a
// restart.
TEST(DesktopKeyring, ALockedKeyringSignsInOnceThePersonUnlocksIt) {
  if (!std::getenv("QUORILO_DESKTOP_TESTS")) GTEST_SKIP() << "needs a display: ctest -R shell_desktop";
  test::TempDir home;
  const fs::path data = data_folder_with_a_job(home.path());
  test::SecretServiceStandIn keyring({.locked_at_start = true});
  keyring.seed(server_identity(QUORILO_SERVICE_URL), session_to_json({"access", "refresh", 1700000000000}));

  std::vector<std::string> env = program_environment(home.path(), std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  env.push_back("SECRET_SERVICE_BUS_NAME=" + keyring.bus_name());
  const fs::path log = home / "program.log";
  test::Process program({QUORILO_PROGRAM_PATH}, env, log);

  using Activity = test::SecretServiceStandIn::Activity;
  ASSERT_TRUE(keyring.wait_until([](const Activity& seen) { return seen.prompts_shown == 1; }, 60s))
      << test::read_file(log);
  const auto prompted = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::wait_for([] { return test::window_state() == "IsViewable"; }, 60s)) << test::read_file(log);
  // The person takes their time; the prompt stays, and nothing is signed in.
  const auto long_after = prompted + 12s - std::chrono::steady_clock::now();
  EXPECT_FALSE(keyring.wait_until([](const Activity& seen) { return seen.dismissals > 0; },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(long_after)))
      << "the program withdrew the keyring's prompt";
  EXPECT_EQ(jobs_of(data, "acc-1"), 0);

  ASSERT_TRUE(keyring.type_password());
  EXPECT_TRUE(test::wait_for([&] { return jobs_of(data, "acc-1") == 1; }, 30s)) << test::read_file(log);
  EXPECT_EQ(keyring.activity().dismissals, 0);
}

}  // namespace
}  // namespace quorilo
