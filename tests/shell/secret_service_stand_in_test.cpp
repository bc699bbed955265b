// The program's credential store against a keyring that makes it wait or
// refuses it (the Secret Service stand-in on the test's session bus): run by
// the ctest entry "shell_desktop" (QUORILO_DESKTOP_TESTS=1); skipped
// elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "api/credential_store.h"
#include "api/session.h"
#include "secret_service_stand_in.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;
using Activity = test::SecretServiceStandIn::Activity;

const std::string kService = "app.quorilo.uploader";
const std::string kSession = session_to_json({"access", "refresh", 1700000000000});

class DesktopSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORILO_DESKTOP_TESTS")) GTEST_SKIP() << "needs a session bus: ctest -R shell_desktop";
  }
  CredentialStoreHandle store_ = secret_service_store();
};

// A call that may wait runs on a thread of its own, its future declared
// before the keyring: the keyring goes first and answers or dismisses what
// still waits, so a failed check never leaves the call waiting for ever.
bool answered(const auto& call) { return call.wait_for(0s) == std::future_status::ready; }

// A person comes back to the screen long after the unlock prompt went up:
// the read that raised it is still waiting, and answers once the password
// is typed.
TEST_F(DesktopSecretService, AKeyringPromptIsNeverWithdrawnByTheStore) {
  std::future<Result<std::string>> read;
  test::SecretServiceStandIn keyring({.locked_at_start = true});
  keyring.seed(kService, kSession);

  const auto asked = std::chrono::steady_clock::now();
  read = std::async(std::launch::async, [&] { return store_->read_secret(kService); });
  ASSERT_TRUE(keyring.wait_until([](const Activity& seen) { return seen.prompts_shown == 1; }, 10s));
  const auto long_after = asked + 12s - std::chrono::steady_clock::now();
  EXPECT_FALSE(keyring.wait_until([](const Activity& seen) { return seen.dismissals > 0; },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(long_after)))
      << "the store withdrew the prompt";
  EXPECT_FALSE(answered(read));

  ASSERT_TRUE(keyring.type_password());
  const auto secret = read.get();
  ASSERT_TRUE(secret) << secret.error().message();
  EXPECT_EQ(*secret, kSession);
  EXPECT_EQ(keyring.activity().dismissals, 0);
}

// A keyring that will not let the session go: the store says the delete
// failed, and the session is still there for the next start.
TEST_F(DesktopSecretService, ARefusedDeleteReportsFailureAndTheSessionStays) {
  test::SecretServiceStandIn keyring({.refuses_deletes = true});
  keyring.seed(kService, kSession);

  EXPECT_FALSE(store_->delete_secret(kService));
  EXPECT_EQ(keyring.activity().deletes, 1);
  EXPECT_EQ(keyring.secret(kService), kSession);
  const auto secret = store_->read_secret(kService);
  ASSERT_TRUE(secret) << secret.error().message();
  EXPECT_EQ(*secret, kSession);
}

// A locked keyring deletes nothing, and raises no prompt for a delete: the
// store says the session is still there, so a sign-out knows the entry is
// left to delete later.
TEST_F(DesktopSecretService, ADeleteInALockedKeyringReportsFailureWithoutAPrompt) {
  test::SecretServiceStandIn keyring({.locked_at_start = true});
  keyring.seed(kService, kSession);

  EXPECT_FALSE(store_->delete_secret(kService));
  EXPECT_EQ(keyring.secret(kService), kSession);
  EXPECT_EQ(keyring.activity().prompts_shown, 0);
  // Nothing there: nothing to keep.
  EXPECT_TRUE(store_->delete_secret("another.service"));
}

// A keyring that answers late: the read waits through each held answer and
// gives the session once the keyring catches up.
TEST_F(DesktopSecretService, ALateReadAnswersWhenTheKeyringCatchesUp) {
  std::future<Result<std::string>> read;
  test::SecretServiceStandIn keyring({.answers_late = true});
  keyring.seed(kService, kSession);

  read = std::async(std::launch::async, [&] { return store_->read_secret(kService); });
  ASSERT_TRUE(keyring.wait_until([](const Activity& seen) { return seen.held == 1; }, 10s));
  keyring.release_one();
  // Its first answer given, the read asks again and waits again.
  ASSERT_TRUE(keyring.wait_until([](const Activity& seen) { return seen.held == 1; }, 10s));
  EXPECT_FALSE(answered(read));
  EXPECT_EQ(keyring.activity().reads, 0);

  keyring.release_all();
  const auto secret = read.get();
  ASSERT_TRUE(secret) << secret.error().message();
  EXPECT_EQ(*secret, kSession);
  EXPECT_EQ(keyring.activity().reads, 1);
}

// No keyring yet: the first write raises the new-keyring prompt and stores
// the session once the person has chosen a password.
TEST_F(DesktopSecretService, AWriteWithoutAKeyringCompletesWhenTheNewKeyringPromptIsAnswered) {
  std::future<Status> write;
  test::SecretServiceStandIn keyring({.no_default_keyring = true});

  write = std::async(std::launch::async, [&] { return store_->write_secret(kService, kSession); });
  ASSERT_TRUE(keyring.wait_until([](const Activity& seen) { return seen.prompts_shown == 1; }, 10s));
  EXPECT_FALSE(answered(write));
  EXPECT_FALSE(keyring.secret(kService));

  ASSERT_TRUE(keyring.type_password());
  const auto written = write.get();
  EXPECT_TRUE(written) << written.error().message();
  EXPECT_EQ(keyring.secret(kService), kSession);
  EXPECT_EQ(keyring.activity().dismissals, 0);
}

}  // namespace
}  // namespace quorilo
