// The session's restore at start: "session.json" at once, the credential
// store in the background, the newer of the two, and the move of a file's
// session into the store, which a refusal remembered in the queue database
// stops until the next sign-in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

#include "api/api_client.h"
#include "api/device_sign_in.h"
#include "queue/account.h"
#include "support/memory_credentials.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBase = "http://127.0.0.1:9";  // nothing is sent here
const std::string kService = "app.quorilo.uploader.127.0.0.1:9";

// A credential store in memory that counts the writes it is asked for and,
// while held, keeps every reader waiting, as a keyring prompting for its
// password does.
class SlowCredentials final : public CredentialStore {
 public:
  explicit SlowCredentials(bool held = false) {
    if (!held) release();
  }
  ~SlowCredentials() override { release(); }

  Status write_secret(const std::string& service, const std::string& secret) override {
    ++writes;
    return memory.write_secret(service, secret);
  }
  Result<std::string> read_secret(const std::string& service) override {
    answer_.wait();
    return memory.read_secret(service);
  }
  Status delete_secret(const std::string& service) override { return memory.delete_secret(service); }

  void release() {
    if (!released_.exchange(true)) answer_.count_down();
  }

  test::MemoryCredentials memory;
  std::atomic<int> writes = 0;

 private:
  std::latch answer_{1};
  std::atomic<bool> released_ = false;
};

class Restore : public ::testing::Test {
 protected:
  ApiClientHandle start() { return build_api_client(kBase, dir.path(), ApiClientOptions{{}, store}); }
  // Builds the client while the store keeps its readers waiting; a failure
  // when building waits for the store (which is then let go).
  ApiClientHandle start_while_the_store_waits() {
    auto building = std::async(std::launch::async, [this] { return start(); });
    if (building.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "building the client waited for the credential store";
      store->release();
    }
    return building.get();
  }
  void write_file_session(const Session& session) { test::write_file(file, session_to_json(session)); }
  void write_store_session(const Session& session) {
    ASSERT_TRUE(store->memory.write_secret(kService, session_to_json(session)));
  }
  // The access token of the session held; "(none)" when there is none.
  static std::string token(const ApiClientHandle& api) {
    auto session = api->session();
    return session ? session->access_token : "(none)";
  }
  std::optional<Session> stored() {
    auto secret = store->memory.read_secret(kService);
    return secret ? session_from_json(*secret) : std::nullopt;
  }

  test::TempDir dir;
  fs::path file = dir / "session.json";
  std::shared_ptr<SlowCredentials> store = std::make_shared<SlowCredentials>();
};

TEST_F(Restore, TakesTheNewerSessionAndMovesAFilesSessionIntoTheStoreOnlyWhenAsked) {
  struct Case {
    std::optional<uint64_t> file_saved_at, store_saved_at;
    std::optional<std::string> chosen;  // the access token of the winner
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, std::nullopt, std::nullopt},
           {5, std::nullopt, "file"},
           {std::nullopt, 5, "store"},
           {5, 5, "store"},  // equal: the store wins
           {6, 5, "file"},   // one millisecond newer: the file wins
           {4, 5, "store"},
       }) {
    const std::string name = "file " + std::to_string(c.file_saved_at.value_or(0)) + ", store " +
                             std::to_string(c.store_saved_at.value_or(0));
    store = std::make_shared<SlowCredentials>();
    fs::remove(file);
    if (c.file_saved_at) write_file_session({"file", "rf", *c.file_saved_at});
    if (c.store_saved_at) write_store_session({"store", "rs", *c.store_saved_at});

    auto api = start();
    auto session = api->session();
    ASSERT_EQ(session.has_value(), c.chosen.has_value()) << name;
    api->move_restored_session_into_store();
    if (!session) {
      EXPECT_FALSE(stored()) << name;
      continue;
    }
    EXPECT_EQ(token(api), *c.chosen) << name;
    // The store holds the winner with its own time, and the file is gone.
    ASSERT_TRUE(stored()) << name;
    EXPECT_EQ(stored()->access_token, *c.chosen) << name;
    EXPECT_EQ(stored()->saved_at, api->session()->saved_at) << name;
    EXPECT_FALSE(fs::exists(file)) << name;
    // A store that holds the newer session already is not written again.
    EXPECT_EQ(store->writes.load(), *c.chosen == "file" ? 1 : 0) << name;
  }
}

TEST_F(Restore, AFilesSessionStaysInTheFileUntilTheMoveIsAsked) {
  write_file_session({"file", "rf", 9});
  auto api = start();
  ASSERT_TRUE(api->is_signed_in());
  api.reset();  // a start that never showed its window
  EXPECT_EQ(store->writes.load(), 0);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(Restore, ADamagedFileLosesToTheStoreAndIsDeleted) {
  test::write_file(file, "{not json");
  write_store_session({"store", "rs", 1});
  auto api = start();
  EXPECT_EQ(token(api), "store");
  api->move_restored_session_into_store();
  EXPECT_FALSE(fs::exists(file));
}

// Building the client never waits for the store: a session in the file is
// used at once, and the store's answer, when it comes, still wins when newer.
TEST_F(Restore, AStoreThatKeepsItsCallerWaitingDelaysNothingWhenTheFileHoldsASession) {
  store = std::make_shared<SlowCredentials>(/*held=*/true);
  write_file_session({"file", "rf", 5});
  write_store_session({"store", "rs", 6});
  auto api = start_while_the_store_waits();
  EXPECT_EQ(token(api), "file");
  store->release();
  api->move_restored_session_into_store();  // returns once the store answered
  EXPECT_EQ(token(api), "store");
  EXPECT_FALSE(fs::exists(file));
}

// Without a file, whether a session is held is known only from the store: its
// readers wait for that answer (set-up does not).
TEST_F(Restore, WithoutAFileTheSessionsReadersWaitForTheStore) {
  store = std::make_shared<SlowCredentials>(/*held=*/true);
  write_store_session({"store", "rs", 6});
  auto api = start_while_the_store_waits();
  auto signed_in = std::async(std::launch::async, [&] { return api->is_signed_in(); });
  EXPECT_EQ(signed_in.wait_for(100ms), std::future_status::timeout);
  store->release();
  EXPECT_TRUE(signed_in.get());
  EXPECT_EQ(token(api), "store");
}

// A session stored while the store had yet to answer stands: the late answer
// neither replaces it nor moves the file's older session over it.
TEST_F(Restore, ASessionStoredBeforeTheStoreAnsweredStands) {
  store = std::make_shared<SlowCredentials>(/*held=*/true);
  write_file_session({"file", "rf", 5});
  write_store_session({"store", "rs", 6});
  store->memory.refuse_writes = true;  // the new session goes to the file
  auto api = start_while_the_store_waits();
  EXPECT_TRUE(api->store_session(TokenPair{"new", "rn"}));
  store->release();
  api->move_restored_session_into_store();
  EXPECT_EQ(token(api), "new");
  auto in_file = session_from_json(test::read_file(file));
  ASSERT_TRUE(in_file);
  EXPECT_EQ(in_file->access_token, "new");
  EXPECT_EQ(store->writes.load(), 1);  // the new session's own try
}

// Where the desktop refuses the store (no keyring to write to, a prompt
// dismissed or never answered), later starts leave the session in the file
// without asking the store; a new sign-in asks it again.
TEST_F(Restore, ARefusalIsRememberedUntilTheNextSignIn) {
  auto open_db = [&] { return *open_queue_db(dir.path(), "queue.sqlite"); };
  auto start_with_queue = [&] {
    auto api = start();
    api->remember_keyring_refusals_in(open_db());
    return api;
  };
  store->memory.refuse_writes = true;
  write_file_session({"file", "rf", 5});

  auto first = start_with_queue();
  first->move_restored_session_into_store();
  EXPECT_EQ(store->writes.load(), 1);
  EXPECT_TRUE(fs::exists(file));
  first.reset();

  // Another start, the store willing by now: it is not asked.
  store->memory.refuse_writes = false;
  auto second = start_with_queue();
  second->move_restored_session_into_store();
  EXPECT_EQ(store->writes.load(), 1);
  EXPECT_EQ(token(second), "file");
  EXPECT_TRUE(fs::exists(file));

  // A refreshed session goes to the file without asking the store.
  ASSERT_TRUE(second->store_session(TokenPair{"refreshed", "rs"}));
  EXPECT_EQ(store->writes.load(), 1);
  EXPECT_EQ(session_from_json(test::read_file(file))->access_token, "refreshed");

  // A new sign-in asks the store again, and a store that takes it ends the
  // refusal.
  ASSERT_TRUE(store_new_session(*second, TokenPair{"signed-in", "rs"}));
  EXPECT_EQ(store->writes.load(), 2);
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->access_token, "signed-in");
  EXPECT_FALSE(fs::exists(file));
  second.reset();

  store->memory.refuse_writes = true;
  write_file_session({"file", "rf", 1000000000000000});
  auto third = start_with_queue();
  third->move_restored_session_into_store();
  EXPECT_EQ(store->writes.load(), 3);
}

}  // namespace
}  // namespace quorilo
