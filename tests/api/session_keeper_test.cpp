// The session across restarts, through the client as the program builds it:
// "session.json" at once and the keyring in the background at start, every
// new session in the file at once and in the keyring when it takes it, a
// sign-out that holds whatever the keyring does, and a keyring that is never
// waited for: it may be prompting a person, or stuck.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <utility>

#include "api/api_client.h"
#include "api/device_sign_in.h"
#include "api/sign_out.h"
#include "client_fixture.h"
#include "queue/account.h"
#include "queue/statement.h"
#include "support/eventually.h"
#include "support/memory_credentials.h"
#include "support/temp_dir.h"
#include "support/thread_names.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBase = "http://127.0.0.1:9";  // nothing is sent here
const std::string kService = "app.quorilo.uploader.127.0.0.1:9";
// Far beyond any wait of the code under test: a call that has not returned
// by then waits for the keyring.
constexpr auto kForEver = 60s;

// Makes the queue's statements that match `when` fail as on a full disk,
// for this connection only (a temporary trigger), until `allow_again`.
void refuse_as_a_full_disk(QueueDb& db, const std::string& when) {
  auto conn = db.lock();
  ASSERT_TRUE(execute(conn, "CREATE TEMP TRIGGER full_disk " + when +
                                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
}
void allow_again(QueueDb& db) {
  auto conn = db.lock();
  ASSERT_TRUE(execute(conn, "DROP TRIGGER temp.full_disk"));
}

class Keeper : public ::testing::Test {
 protected:
  ~Keeper() override { keyring->release(); }

  // A start of the program: the client over the queue's settings.
  ApiClientHandle start(std::chrono::milliseconds patience = 1s) {
    ApiClientOptions options;
    options.credentials = keyring;
    options.settings = settings;
    options.keyring_patience = patience;
    return build_api_client(kBase, dir.path(), options);
  }
  // A sign-in whose request was sent just now.
  static Result<std::optional<Session>> sign_in(ApiClient& api, const TokenPair& pair) {
    return store_new_session(api, pair, api.sign_outs());
  }
  // Runs `call`, failing where it waits for the keyring.
  template <class F>
  auto without_waiting(F call) {
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(kForEver) != std::future_status::ready) {
      ADD_FAILURE() << "waited for the keyring";
      keyring->release();
    }
    return running.get();
  }
  void write_file_session(const Session& session) { test::write_file(file, session_to_json(session)); }
  void put_keyring_session(const Session& session) { keyring->put(kService, session_to_json(session)); }
  // The access token of the session held; "(none)" when there is none.
  static std::string token(const ApiClientHandle& api) {
    auto session = api->session();
    return session ? session->access_token : "(none)";
  }
  std::string in_keyring() {
    auto secret = keyring->secret(kService);
    auto session = secret ? session_from_json(*secret) : std::nullopt;
    return session ? session->access_token : "(none)";
  }
  std::string in_file() {
    if (!fs::exists(file)) return "(none)";
    auto session = session_from_json(test::read_file(file));
    return session ? session->access_token : "(unreadable)";
  }
  std::optional<std::string> setting(const char* key) { return get_pref(*settings, key); }

  test::TempDir dir;
  fs::path file = dir / "session.json";
  std::shared_ptr<test::MemoryCredentials> keyring = std::make_shared<test::MemoryCredentials>();
  QueueDbHandle settings = *open_queue_db(dir.path(), "queue.sqlite");
};

TEST_F(Keeper, TakesTheNewerSessionAndMovesAFilesSessionIntoTheKeyringOnlyWhenAsked) {
  struct Case {
    std::optional<uint64_t> file_saved_at, keyring_saved_at;
    std::string chosen;  // the access token of the winner
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, std::nullopt, "(none)"},
           {5, std::nullopt, "file"},
           {std::nullopt, 5, "keyring"},
           {5, 5, "keyring"},  // equal: the keyring wins
           {6, 5, "file"},     // one millisecond newer: the file wins
           {4, 5, "keyring"},
       }) {
    const std::string name = "file " + std::to_string(c.file_saved_at.value_or(0)) + ", keyring " +
                             std::to_string(c.keyring_saved_at.value_or(0));
    keyring = std::make_shared<test::MemoryCredentials>();
    fs::remove(file);
    if (c.file_saved_at) write_file_session({"file", "rf", *c.file_saved_at});
    if (c.keyring_saved_at) put_keyring_session({"keyring", "rk", *c.keyring_saved_at});

    auto api = start();
    api->wait_for_keyring();
    EXPECT_EQ(token(api), c.chosen) << name;
    EXPECT_EQ(keyring->writes.load(), 0) << name;  // not before the window shows
    api->move_restored_session_into_store();
    api->wait_for_keyring();
    // The keyring holds the winner with its own time, and the file is gone.
    EXPECT_EQ(in_keyring(), c.chosen) << name;
    if (api->session()) {
      EXPECT_EQ(session_from_json(*keyring->secret(kService))->saved_at, api->session()->saved_at);
    }
    EXPECT_FALSE(fs::exists(file)) << name;
    // A keyring that holds the newer session already is not written again.
    EXPECT_EQ(keyring->writes.load(), c.chosen == "file" ? 1 : 0) << name;
  }
}

// A keyring answer at start that replaces the file's session starts a new
// sign-in, and the account the queue was bound to under the file's session
// goes with it; the keyring's copy of the file's own session, or an older
// one, goes on with the sign-in the start began, its account still bound.
TEST_F(Keeper, OnlyAKeyringAnswerThatReplacesTheFilesSessionStartsANewSignIn) {
  const Session from_file{"file", "rf", 5};
  struct Case {
    const char* name;
    std::optional<Session> in_keyring;
    bool replaces;
  };
  for (const Case& c : std::vector<Case>{
           {"a copy of the file's session", from_file, false},
           {"a newer session", Session{"keyring", "rk", 6}, true},
           {"an older session", Session{"keyring", "rk", 4}, false},
           {"nothing", std::nullopt, false},
       }) {
    SCOPED_TRACE(c.name);
    keyring = std::make_shared<test::MemoryCredentials>();
    write_file_session(from_file);
    if (c.in_keyring) put_keyring_session(*c.in_keyring);
    ASSERT_TRUE(bind_account(*settings, std::string("u1")));  // as the last run left it
    keyring->hold();
    auto api = start();
    const SignIn started = api->held_session()->sign_in;
    keyring->release();
    api->wait_for_keyring();
    EXPECT_EQ(token(api), c.replaces ? "keyring" : "file");
    EXPECT_EQ(api->held_session()->sign_in != started, c.replaces);
    EXPECT_EQ(test::queue_binding(*settings), c.replaces ? "(none)" : "u1");
  }
}

TEST_F(Keeper, AFilesSessionStaysInTheFileUntilTheMoveIsAsked) {
  write_file_session({"file", "rf", 9});
  auto api = start();
  ASSERT_TRUE(api->is_signed_in());
  api->wait_for_keyring();
  api.reset();  // a start that never showed its window
  EXPECT_EQ(keyring->writes.load(), 0);
  EXPECT_EQ(in_file(), "file");
}

TEST_F(Keeper, ADamagedFileLosesToTheKeyringAndIsDeleted) {
  test::write_file(file, "{not json");
  put_keyring_session({"keyring", "rk", 1});
  auto api = start();
  api->wait_for_keyring();
  EXPECT_EQ(token(api), "keyring");
  EXPECT_FALSE(fs::exists(file));
}

// The file's session is used at once; the keyring's answer, when it comes,
// still wins when newer, and the window is told.
TEST_F(Keeper, AKeyringThatKeepsItsCallerWaitingDelaysNothingWhenTheFileHoldsASession) {
  keyring->hold();
  write_file_session({"file", "rf", 5});
  put_keyring_session({"keyring", "rk", 6});
  auto api = without_waiting([&] { return start(); });
  std::promise<void> restored;
  api->set_session_restored_handler([&] { restored.set_value(); });
  EXPECT_EQ(without_waiting([&] { return token(api); }), "file");
  keyring->release();
  ASSERT_EQ(restored.get_future().wait_for(kForEver), std::future_status::ready);
  EXPECT_EQ(token(api), "keyring");
  EXPECT_FALSE(fs::exists(file));
}

// Without a file, the readers wait for the keyring only for its patience;
// a keyring that answers later (a person who typed the password to unlock
// it) signs the program in then.
TEST_F(Keeper, WithoutAFileALateKeyringSignsInOnceItAnswers) {
  keyring->hold();
  put_keyring_session({"keyring", "rk", 6});
  auto api = without_waiting([&] { return start(100ms); });
  std::promise<void> restored;
  api->set_session_restored_handler([&] { restored.set_value(); });
  EXPECT_FALSE(without_waiting([&] { return api->is_signed_in(); }));
  keyring->release();
  ASSERT_EQ(restored.get_future().wait_for(kForEver), std::future_status::ready);
  EXPECT_EQ(token(api), "keyring");
}

// A session stored or cleared while the keyring had yet to answer stands:
// the late answer neither replaces it, nor tells the window, nor moves the
// file's older session over it.
TEST_F(Keeper, ASessionStoredOrClearedBeforeTheKeyringAnsweredStands) {
  for (bool signs_in : {true, false}) {
    SCOPED_TRACE(signs_in ? "signed in" : "signed out");
    keyring = std::make_shared<test::MemoryCredentials>();
    keyring->hold();
    write_file_session({"file", "rf", 5});
    put_keyring_session({"keyring", "rk", 6});
    auto api = without_waiting([&] { return start(); });
    bool restored = false;
    api->set_session_restored_handler([&] { restored = true; });
    if (signs_in)
      ASSERT_TRUE(without_waiting([&] { return sign_in(*api, TokenPair{"new", "rn"}); }));
    else
      ASSERT_TRUE(without_waiting([&] { return api->store_session(std::nullopt); }));
    api->move_restored_session_into_store();
    keyring->release();
    api->wait_for_keyring();
    EXPECT_FALSE(restored);
    EXPECT_EQ(token(api), signs_in ? "new" : "(none)");
    EXPECT_EQ(in_keyring(), signs_in ? "new" : "(none)");
    EXPECT_EQ(in_file(), "(none)");
  }
}

// The window shows after the keyring answered, and sessions were stored in
// between: the file's older session is not moved over them.
TEST_F(Keeper, TheFilesSessionIsNotMovedOverASessionStoredSinceTheStart) {
  write_file_session({"file", "rf", 5});
  auto api = start();
  api->wait_for_keyring();  // answered: nothing there
  keyring->refuse_writes = true;  // the new session stays in the file...
  ASSERT_TRUE(api->store_session(TokenPair{"refreshed", "rr"}));
  api->wait_for_keyring();
  EXPECT_EQ(in_file(), "refreshed");
  keyring->refuse_writes = false;  // ...and a new sign-in asks the keyring again
  ASSERT_TRUE(sign_in(*api, TokenPair{"signed-in", "rs"}));
  api->wait_for_keyring();
  api->move_restored_session_into_store();
  api->wait_for_keyring();
  EXPECT_EQ(in_keyring(), "signed-in");
  EXPECT_EQ(in_file(), "(none)");
}

// A new session is kept in "session.json" at once, without waiting for the
// keyring, and moved there once the keyring takes it.
TEST_F(Keeper, ASignInWaitsForNoKeyringAndMovesThereWhenItAnswers) {
  auto api = start();
  api->wait_for_keyring();
  keyring->hold();
  ASSERT_TRUE(without_waiting([&] { return sign_in(*api, TokenPair{"signed-in", "rs"}); }));
  EXPECT_EQ(in_file(), "signed-in");
  EXPECT_EQ(token(api), "signed-in");
  keyring->release();
  api->wait_for_keyring();
  EXPECT_EQ(in_keyring(), "signed-in");
  EXPECT_EQ(in_file(), "(none)");
  // The next start takes it from the keyring.
  api.reset();
  auto next = start();
  EXPECT_EQ(token(next), "signed-in");
}

// Where the keyring refuses (no keyring to write to, a prompt dismissed, a
// service that never answers), the session stays in the file, and later
// sessions and starts leave it there without asking; a new sign-in asks
// again.
TEST_F(Keeper, ARefusalAtSignInIsRememberedUntilTheNextSignIn) {
  auto api = start();
  keyring->refuse_writes = true;
  ASSERT_TRUE(sign_in(*api, TokenPair{"signed-in", "rs"}));
  api->wait_for_keyring();
  EXPECT_EQ(keyring->writes.load(), 1);
  EXPECT_EQ(setting(pref::kKeyringRefused), "1");
  EXPECT_EQ(in_file(), "signed-in");

  // A refresh, the keyring willing by now: it is not asked.
  keyring->refuse_writes = false;
  ASSERT_TRUE(api->store_session(TokenPair{"refreshed", "rs"}));
  api->wait_for_keyring();
  EXPECT_EQ(keyring->writes.load(), 1);
  EXPECT_EQ(in_file(), "refreshed");

  // Nor by the next start when its window shows.
  api.reset();
  api = start();
  api->move_restored_session_into_store();
  api->wait_for_keyring();
  EXPECT_EQ(keyring->writes.load(), 1);
  EXPECT_EQ(token(api), "refreshed");

  // A new sign-in asks again, and a keyring that takes it ends the refusal.
  ASSERT_TRUE(sign_in(*api, TokenPair{"again", "rs"}));
  api->wait_for_keyring();
  EXPECT_EQ(keyring->writes.load(), 2);
  EXPECT_EQ(in_keyring(), "again");
  EXPECT_EQ(in_file(), "(none)");
  EXPECT_EQ(setting(pref::kKeyringRefused), "0");
}

// A refusal of a file's session moved at start is remembered the same way.
TEST_F(Keeper, ARefusalOfTheMoveAtStartIsRemembered) {
  keyring->refuse_writes = true;
  write_file_session({"file", "rf", 5});
  auto api = start();
  api->move_restored_session_into_store();
  api->wait_for_keyring();
  EXPECT_EQ(setting(pref::kKeyringRefused), "1");
  ASSERT_TRUE(api->store_session(TokenPair{"refreshed", "rs"}));
  api->wait_for_keyring();
  EXPECT_EQ(keyring->writes.load(), 1);
}

// A person who signed out to hand the computer on finds no account at the
// next start, whether the keyring refused the delete (a locked keyring whose
// prompt was dismissed) or never answered; the entry goes when the keyring
// next answers.
TEST_F(Keeper, ASignOutHoldsWhateverTheKeyringDoesWithTheDelete) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the delete is refused" : "the keyring never answers");
    keyring = std::make_shared<test::MemoryCredentials>();
    put_keyring_session({"old", "ro", 5});
    auto api = start();
    ASSERT_EQ(token(api), "old");
    api->wait_for_keyring();
    keyring->refuse_deletes = true;
    if (!answers) keyring->hold();
    ASSERT_TRUE(without_waiting([&] { return api->store_session(std::nullopt); }));
    EXPECT_FALSE(api->is_signed_in());
    if (answers) api->wait_for_keyring();
    // The program quits, whatever the keyring is doing; it still holds the entry.
    without_waiting([&] {
      api.reset();
      return true;
    });
    ASSERT_EQ(in_keyring(), "old");

    // The next start meets the keyring answering again, the entry still there.
    const auto stuck = std::exchange(keyring, std::make_shared<test::MemoryCredentials>());
    put_keyring_session({"old", "ro", 5});
    auto next = start();
    EXPECT_EQ(token(next), "(none)");
    next->wait_for_keyring();
    EXPECT_EQ(in_keyring(), "(none)");
    EXPECT_EQ(setting(pref::kKeyringStale), "0");
    // Whatever the keyring holds from then on is trusted again.
    put_keyring_session({"later", "rl", 9});
    next.reset();
    EXPECT_EQ(token(start()), "later");
    stuck->release();
  }
}

// Signed out, then signed in again while the keyring still had the delete
// to do: the new sign-in is what the next start finds.
TEST_F(Keeper, ASignInAfterAnUnfinishedSignOutIsTheOneRestored) {
  put_keyring_session({"old", "ro", 5});
  auto api = start();
  api->wait_for_keyring();
  keyring->hold();
  ASSERT_TRUE(without_waiting([&] { return api->store_session(std::nullopt); }));
  ASSERT_TRUE(without_waiting([&] { return sign_in(*api, TokenPair{"new", "rn"}); }));
  api.reset();  // quits before the keyring answered

  const auto stuck = std::exchange(keyring, std::make_shared<test::MemoryCredentials>());
  put_keyring_session({"old", "ro", 5});
  auto next = start();
  EXPECT_EQ(token(next), "new");
  next->move_restored_session_into_store();
  next->wait_for_keyring();
  EXPECT_EQ(token(next), "new");
  EXPECT_EQ(in_keyring(), "new");
  EXPECT_EQ(in_file(), "(none)");
  EXPECT_EQ(setting(pref::kKeyringStale), "0");
  stuck->release();
}

// The keyring's prompt is up for a sign-in's write when the person signs
// out; then the keyring takes the write but refuses the delete. The late
// write answers an earlier request: the entry stays marked stale, and the
// next start stays signed out.
TEST_F(Keeper, AWriteTakenAfterTheSignOutLeavesTheEntryStale) {
  auto api = start();
  api->wait_for_keyring();
  keyring->hold();
  const int calls = keyring->calls();
  ASSERT_TRUE(without_waiting([&] { return sign_in(*api, TokenPair{"signed-in", "rs"}); }));
  ASSERT_TRUE(test::eventually([&] { return keyring->calls() == calls + 1; }, kForEver));  // the write waits
  ASSERT_TRUE(without_waiting([&] { return api->store_session(std::nullopt); }));
  keyring->refuse_deletes = true;
  keyring->release();
  api->wait_for_keyring();
  ASSERT_EQ(in_keyring(), "signed-in");
  EXPECT_EQ(setting(pref::kKeyringStale), "1");
  api.reset();
  EXPECT_EQ(token(start()), "(none)");
}

// A sign-in after a sign-out whose delete the keyring refused: the keyring
// takes the new session, but its entry cannot be marked trusted again (a
// full disk). The file keeps the session, so the next start, which deletes
// the entry still marked stale, restores it from there.
TEST_F(Keeper, TheFileKeepsASessionTheKeyringTookUntilItsEntryIsTrustedAgain) {
  put_keyring_session({"old", "ro", 5});
  auto api = start();
  api->wait_for_keyring();
  keyring->refuse_deletes = true;
  ASSERT_TRUE(api->store_session(std::nullopt));
  api->wait_for_keyring();
  keyring->refuse_deletes = false;
  refuse_as_a_full_disk(*settings, "BEFORE INSERT ON prefs WHEN NEW.key = 'keyring_stale'");

  ASSERT_TRUE(sign_in(*api, TokenPair{"new", "rn"}));
  api->wait_for_keyring();
  EXPECT_EQ(in_keyring(), "new");
  EXPECT_EQ(in_file(), "new");
  EXPECT_EQ(setting(pref::kKeyringStale), "1");

  allow_again(*settings);
  api.reset();
  EXPECT_EQ(token(start()), "new");
}

// Two sessions stored while the keyring's prompt is up for the first one's
// write, which the person then dismisses: the keyring is not asked again
// for the second.
TEST_F(Keeper, ADismissedPromptIsNotRaisedAgainForASessionStoredWhileItWasUp) {
  auto api = start();
  api->wait_for_keyring();
  keyring->hold();
  keyring->refuse_writes = true;
  const int calls = keyring->calls();
  ASSERT_TRUE(without_waiting([&] { return sign_in(*api, TokenPair{"signed-in", "rs"}); }));
  ASSERT_TRUE(test::eventually([&] { return keyring->calls() == calls + 1; }, kForEver));  // the write waits
  ASSERT_TRUE(without_waiting([&] { return api->store_session(TokenPair{"refreshed", "rs"}); }));
  keyring->release();
  api->wait_for_keyring();
  EXPECT_EQ(keyring->writes.load(), 1);
  EXPECT_EQ(setting(pref::kKeyringRefused), "1");
  EXPECT_EQ(in_file(), "refreshed");
}

// However many sessions are stored while the keyring never answers, one
// thread waits for it, and only the latest session is offered to it.
TEST_F(Keeper, AKeyringThatNeverAnswersHoldsOneThread) {
  auto api = start();
  api->wait_for_keyring();
  keyring->hold();
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(without_waiting([&] { return api->store_session(TokenPair{"t" + std::to_string(i), "r"}); }));
  EXPECT_EQ(test::count_threads_named("keyring"), 1);
  keyring->release();
  api->wait_for_keyring();
  EXPECT_LE(keyring->writes.load(), 2);  // the one it was asked first, then the latest
  EXPECT_EQ(in_keyring(), "t49");
  EXPECT_EQ(in_file(), "(none)");
  // Its thread ends once nothing is left to do.
  EXPECT_TRUE(test::eventually([] { return test::count_threads_named("keyring") == 0; }));
}

// A sign-in that cannot unbind the queue (a full disk) ends nothing: the old
// session stays held, in "session.json" and in the keyring, its account
// still bound, and the next start restores it.
TEST_F(Keeper, ASignInThatCannotUnbindTheQueueKeepsTheOldSessionAndAccount) {
  // The keyring's copy is older: the file's stays until its move is asked.
  write_file_session({"old", "ro", 6});
  put_keyring_session({"old", "ro", 5});
  auto api = start();
  api->wait_for_keyring();
  ASSERT_EQ(token(api), "old");
  ASSERT_EQ(in_file(), "old");
  ASSERT_TRUE(bind_account(*settings, std::string("u1")));
  refuse_as_a_full_disk(*settings, "BEFORE DELETE ON me");

  auto signed_in = sign_in(*api, TokenPair{"new", "rn"});
  ASSERT_FALSE(signed_in.ok());
  EXPECT_EQ(token(api), "old");
  EXPECT_EQ(in_file(), "old");
  api->wait_for_keyring();
  EXPECT_EQ(in_keyring(), "old");
  EXPECT_EQ(in_file(), "old");
  EXPECT_EQ(test::queue_binding(*settings), "u1");

  allow_again(*settings);
  api.reset();
  EXPECT_EQ(token(start()), "old");
}

// A sign-out that cannot keep its word on this computer says so, and does
// the rest all the same, without waiting for the keyring: the session
// leaves memory and the keyring is asked to delete its entry. Where the
// queue cannot be unbound, the database's error; where the keyring's entry
// cannot be marked stale, a sentence saying so, since a keyring that then
// refuses the delete hands the session to the next start.
TEST_F(Keeper, ASignOutThatCannotUnbindOrMarkTheKeyringsCopySaysSo) {
  struct Case {
    const char* refused;  // what the full disk refuses
    std::string answer;
    const char* binding;  // after the sign-out
  };
  for (const Case& c : std::vector<Case>{
           {"BEFORE DELETE ON me", "database or disk is full", "u1"},
           {"BEFORE INSERT ON prefs WHEN NEW.key = 'keyring_stale'",
            "Signed out, but the keyring's copy of the session couldn't be marked signed out (database or disk "
            "is full): the next start may sign in again",
            "(none)"},
       }) {
    SCOPED_TRACE(c.refused);
    keyring = std::make_shared<test::MemoryCredentials>();
    put_keyring_session({"old", "ro", 5});
    // The row before left its refused delete pending: this start trusts the keyring again.
    ASSERT_TRUE(set_pref(*settings, pref::kKeyringStale, "0"));
    auto api = start();
    ASSERT_EQ(token(api), "old");
    api->wait_for_keyring();
    ASSERT_TRUE(bind_account(*settings, std::string("u1")));
    refuse_as_a_full_disk(*settings, c.refused);
    keyring->refuse_deletes = true;  // its prompt is dismissed
    keyring->hold();
    ThreadPool background{"logout", 1};

    auto signed_out = without_waiting([&] { return sign_out(api, background); });
    EXPECT_EQ(signed_out.ok() ? "answered" : signed_out.error().message(), c.answer);
    EXPECT_FALSE(api->is_signed_in());
    EXPECT_EQ(test::queue_binding(*settings), c.binding);
    keyring->release();
    api->wait_for_keyring();
    EXPECT_EQ(keyring->deletes.load(), 1);
    allow_again(*settings);
    background.run([] {});  // the logout is over
  }
}

// Sets or clears the immutable attribute of a file: not even root may then
// delete it. False where the file system or the user may not set it.
bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A computer whose "session.json", or its temporary file, a sign-out
// cannot delete; its service refuses every token, so that a session a
// start restored would be refused and signed out.
struct UndeletableSessionFile {
  enum class Stays { kFile, kTemporaryFile };

  explicit UndeletableSessionFile(Stays stays) : stays(stays) {
    for (const char* method : {"GET", "POST"})
      for (const char* path : {"/auth/me", "/auth/refresh", "/auth/logout"})
        service.answer(method, path, 401, R"({"detail":"token expired"})");
  }
  ~UndeletableSessionFile() {
    keyring->release();
    if (immutable) (void)set_immutable(file, false);  // or the folder stays behind
  }

  ApiClientHandle start() {
    ApiClientOptions options;
    options.credentials = keyring;
    options.settings = settings;
    return build_api_client(service.base_url(), dir.path(), options);
  }
  std::string keyring_name() const { return "app.quorilo.uploader.127.0.0.1:" + std::to_string(service.port()); }
  // False where the file system refuses the immutable attribute.
  bool make_undeletable() {
    if (stays == Stays::kTemporaryFile) return fs::create_directory(tmp);  // no unlink takes a folder
    immutable = set_immutable(file, true);
    return immutable;
  }
  void make_deletable() {
    if (stays == Stays::kTemporaryFile) {
      fs::remove(tmp);
    } else {
      ASSERT_TRUE(set_immutable(file, false));
      immutable = false;
    }
  }
  const fs::path& undeletable() const { return stays == Stays::kFile ? file : tmp; }
  std::string file_session() {
    if (!fs::exists(file)) return "(none)";
    auto session = session_from_json(test::read_file(file));
    return session ? session->access_token : "(unreadable)";
  }

  Stays stays;
  test::FakeService service;
  test::TempDir dir;
  fs::path file = dir / "session.json";
  fs::path tmp = dir / "session.json.tmp";
  std::shared_ptr<test::MemoryCredentials> keyring = std::make_shared<test::MemoryCredentials>();
  QueueDbHandle settings = *open_queue_db(dir.path(), "queue.sqlite");
  ThreadPool background{"logout", 1};
  bool immutable = false;
};

// A sign-out that cannot delete "session.json" or its temporary file marks
// them signed out: it succeeds, and no start restores the file's session or
// sends anything with it (no refresh, nobody told of a sign-out); the first
// start that can delete the files does, and the mark goes. Where the mark
// cannot be written either, the sign-out says which file stays and why;
// everything else is done all the same.
TEST(SignOut, AFileThatCannotBeDeletedIsMarkedSignedOutOrNamed) {
  using Stays = UndeletableSessionFile::Stays;
  struct Case {
    Stays stays;
    bool mark_written;
    const char* reason;  // of a sign-out that names the file
  };
  for (const Case& c : std::vector<Case>{
           {Stays::kFile, true, ""},
           {Stays::kTemporaryFile, true, ""},
           {Stays::kFile, false, "Operation not permitted (os error 1)"},
           {Stays::kTemporaryFile, false, "Is a directory (os error 21)"},
       }) {
    SCOPED_TRACE(std::string(c.stays == Stays::kFile ? "session.json" : "its temporary file") +
                 (c.mark_written ? " stays, marked" : " stays, the mark refused"));
    UndeletableSessionFile computer(c.stays);
    auto api = computer.start();
    computer.keyring->hold();  // its prompt is up: the session stays in the file
    ASSERT_TRUE(store_new_session(*api, TokenPair{"old", "ro"}, api->sign_outs()));
    ASSERT_EQ(computer.file_session(), "old");
    ASSERT_TRUE(bind_account(*computer.settings, std::string("u1")));
    if (!computer.make_undeletable()) GTEST_SKIP() << "the file system refuses the immutable attribute here";
    if (!c.mark_written)
      refuse_as_a_full_disk(*computer.settings,
                            std::string("BEFORE INSERT ON prefs WHEN NEW.key = '") + pref::kSessionFileSignedOut + "'");

    auto signed_out = sign_out(api, computer.background);
    if (c.mark_written) {
      EXPECT_TRUE(signed_out.ok()) << signed_out.error().message();
    } else {
      ASSERT_FALSE(signed_out.ok());
      EXPECT_EQ(signed_out.error().message(), "Signed out, but the saved session couldn't be deleted (" +
                                                  computer.undeletable().string() + ": " + c.reason +
                                                  "): the next start may sign in again");
    }
    EXPECT_EQ(get_pref(*computer.settings, pref::kSessionFileSignedOut).value_or("(none)"),
              c.mark_written ? "1" : "(none)");
    EXPECT_FALSE(api->is_signed_in());
    EXPECT_EQ(test::queue_binding(*computer.settings), "(none)");
    computer.keyring->release();
    api->wait_for_keyring();
    EXPECT_FALSE(computer.keyring->holds(computer.keyring_name()));
    computer.background.run([] {});  // the logout is over
    if (!c.mark_written) {
      allow_again(*computer.settings);
      continue;
    }

    // The next start, the file still there.
    api.reset();
    api = computer.start();
    int handled = 0;
    api->set_signed_out_handler([&] { ++handled; });
    const size_t sent = computer.service.requests().size();
    EXPECT_FALSE(api->is_signed_in());
    auto me = api->fetch_me();
    EXPECT_EQ(me.ok() ? "answered" : me.error().message(), kSignedOutText);
    api->wait_for_keyring();
    EXPECT_FALSE(api->is_signed_in());
    EXPECT_EQ(computer.service.requests().size(), sent);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(computer.file_session(), c.stays == Stays::kFile ? "old" : "(none)");
    EXPECT_EQ(get_pref(*computer.settings, pref::kSessionFileSignedOut).value_or("(none)"), "1");

    // The first start that can delete the files.
    computer.make_deletable();
    api.reset();
    api = computer.start();
    EXPECT_FALSE(api->is_signed_in());
    EXPECT_FALSE(fs::exists(computer.file));
    EXPECT_FALSE(fs::exists(computer.tmp));
    EXPECT_EQ(get_pref(*computer.settings, pref::kSessionFileSignedOut).value_or("(none)"), "0");
    api->wait_for_keyring();
  }
}

// After a sign-out marked the undeletable "session.json", a new sign-in
// that the keyring refuses lives in the file alone. Once the file holds it,
// the mark goes and the next start restores it; while the file cannot be
// replaced, the mark stays and the next start restores neither it nor the
// session signed out of.
TEST(SignOut, ANewSessionClearsTheFilesMarkOnlyOnceTheFileHoldsIt) {
  for (bool deletable_again : {true, false}) {
    SCOPED_TRACE(deletable_again ? "the file may be replaced again" : "the file still cannot be replaced");
    UndeletableSessionFile computer(UndeletableSessionFile::Stays::kFile);
    auto api = computer.start();
    computer.keyring->refuse_writes = true;
    ASSERT_TRUE(store_new_session(*api, TokenPair{"old", "ro"}, api->sign_outs()));
    if (!computer.make_undeletable()) GTEST_SKIP() << "the file system refuses the immutable attribute here";
    ASSERT_TRUE(sign_out(api, computer.background));
    ASSERT_EQ(get_pref(*computer.settings, pref::kSessionFileSignedOut), "1");
    if (deletable_again) computer.make_deletable();

    auto signed_in = store_new_session(*api, TokenPair{"new", "rn"}, api->sign_outs());
    EXPECT_EQ(signed_in.ok(), deletable_again);
    EXPECT_EQ(computer.file_session(), deletable_again ? "new" : "old");
    EXPECT_EQ(get_pref(*computer.settings, pref::kSessionFileSignedOut), deletable_again ? "0" : "1");
    api->wait_for_keyring();
    computer.background.run([] {});  // the logout is over

    api.reset();
    api = computer.start();
    auto held = api->session();
    EXPECT_EQ(held ? held->access_token : "(none)", deletable_again ? "new" : "(none)");
    api->wait_for_keyring();
  }
}

}  // namespace
}  // namespace quorilo
