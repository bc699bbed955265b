// The two passes of a photo against a sign-in that ends while they run or
// before they start: the person switched to another account.

#include <gtest/gtest.h>

#include <future>
#include <type_traits>
#include <variant>

#include "pipeline_fixture.h"
#include "worker/original_upload.h"
#include "worker/photo_upload.h"

namespace quorilo {
namespace {

using dev::ScriptedAnswer;
using test::eventually;

// When the outage in progress began, as the account switched to may meet one.
constexpr int64_t kOutageInProgress = 1'700'000'000;

// One of the two passes of a photo of an "original" job.
struct Pass {
  const char* name;
  FileStatus claims;
  void (*run)(const UploadCandidate&, const UploadContext&);
  const char* waits_as;  // the row's status while it waits for another try
};

const Pass kFirstPass{"FirstPass", FileStatus::Queued, upload_photo, "queued"};
const Pass kOriginalPass{"OriginalPass", FileStatus::OriginalWaiting, upload_original, "original_waiting"};

// Keeps the listed test names stable: without these gtest prints the cases' raw bytes.
void PrintTo(const Pass& pass, std::ostream* os) { *os << pass.name; }

class EndedSignInTest : public test::PipelineTest {
 protected:
  // Queues the photo, ready for `pass`: an original follows its first pass.
  void ready_for(const Pass& pass) {
    add_job("original", {photo});
    if (pass.claims == FileStatus::OriginalWaiting) run_pass(upload_photo, FileStatus::Queued);
  }

  std::string request_path(const Pass& pass) {
    const std::string photos = "/events/" + event_id + "/photos/";
    return pass.claims == FileStatus::Queued ? photos + "upload"
                                             : photos + row(photo).photo_id.value_or("") + "/original";
  }

  // Runs the pass under the sign-in held now; the last of `answers` to its
  // request comes once the person has switched to the other account.
  void answered_after_a_switch(const Pass& pass, std::vector<ScriptedAnswer> answers) {
    ready_for(pass);
    worker->outage_since = kOutageInProgress;
    const std::string path = request_path(pass);
    answers.back() = after_the_switch(answers.back());
    for (const auto& answer : answers) service.script("POST", path, answer);
    const UploadCandidate candidate = claim(pass.claims);
    const UploadContext ctx = context();
    switch_accounts_while([&] { pass.run(candidate, ctx); }, path, static_cast<int>(answers.size()));
  }

  // The photo waits in its own job for its account's next sign-in, which
  // sends it at once, its tries untouched; nothing holds the next account's
  // uploads off or ends its outage, and no job is stopped or held for storage.
  void expect_waiting_for_its_account(const Pass& pass) {
    const test::FileRow file = row(photo);
    EXPECT_EQ(file.status, pass.waits_as);
    EXPECT_EQ(file.error, test::kWaitsForItsAccount);
    EXPECT_LE(file.not_before, unix_now());
    EXPECT_EQ(file.attempts, 0);
    EXPECT_EQ(file.busy_waits, 0);
    EXPECT_EQ(worker->hold_off_until.load(), 0);
    EXPECT_EQ(worker->outage_since.load(), kOutageInProgress);
    EXPECT_TRUE(events_named("job-stopped").empty());
    EXPECT_TRUE(events_named("storage-full").empty());
  }

  const std::string photo = jpeg_file("a.jpg", 0, 200, 150);
};

// The answers to one request, the last of them held back until the switch.
struct LateAnswer {
  const char* name;
  std::vector<ScriptedAnswer> answers;
};

void PrintTo(const LateAnswer& late, std::ostream* os) { *os << late.name; }

class AnswerAfterASwitch : public EndedSignInTest,
                           public ::testing::WithParamInterface<std::tuple<Pass, LateAnswer>> {};

// Whatever the service answers once the person has switched accounts decides
// nothing against the photo: it waits in its own job for its account's next
// sign-in with its tries untouched, nothing holds the next account's uploads
// off or ends its outage, and no job is stopped or held for storage.
TEST_P(AnswerAfterASwitch, DecidesNothingAgainstThePhoto) {
  const auto& [pass, late] = GetParam();
  answered_after_a_switch(pass, late.answers);
  expect_waiting_for_its_account(pass);
}

const ScriptedAnswer kTokenExpired = ScriptedAnswer::json(401, {{"detail", "Token expired"}});

const LateAnswer kLateAnswers[] = {
    // Refused before the token refresh and again after it.
    {"RefusedTwice", {kTokenExpired, kTokenExpired}},
    {"EventGone", {ScriptedAnswer::json(404, {{"detail", "Event not found"}})}},
    {"BadRequest", {ScriptedAnswer::json(400, {{"detail", "Bad file"}})}},
    {"StorageFull", {ScriptedAnswer::json(403, {{"detail", "Photo storage is full"}})}},
    {"InsufficientStorage", {ScriptedAnswer::json(507, {{"detail", "Insufficient storage"}})}},
    {"Busy", {ScriptedAnswer::json(503, {{"detail", "Down"}})}},
    {"NoAnswer", {ScriptedAnswer::no_answer()}},
};

INSTANTIATE_TEST_SUITE_P(Answers, AnswerAfterASwitch,
                         ::testing::Combine(::testing::Values(kFirstPass, kOriginalPass),
                                            ::testing::ValuesIn(kLateAnswers)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// One attempt of either pass, come to its outcome once its sign-in ended.
struct EndedAttempt {
  const char* name;
  Pass pass;
  std::variant<UploadOutcome, OriginalOutcome> outcome;
  const char* counts_as;  // the row's next status; none: it waits for its account
};

void PrintTo(const EndedAttempt& attempt, std::ostream* os) { *os << attempt.name; }

class OutcomeOfAnEndedSignIn : public EndedSignInTest, public ::testing::WithParamInterface<EndedAttempt> {};

// The service holding the photo (or its twin already in the event) or the
// original counts whoever is signed in now: such a row is never sent again.
// Anything else decides nothing against the photo: it waits in its own job
// for its account's next sign-in, its tries untouched, and nothing holds
// the next account's uploads off, ends its outage, stops or holds a job.
TEST_P(OutcomeOfAnEndedSignIn, CountsOnlyWhereTheServiceHoldsWhatWasSent) {
  const EndedAttempt& c = GetParam();
  ready_for(c.pass);
  worker->outage_since = kOutageInProgress;
  const UploadCandidate candidate = claim(c.pass.claims);
  const UploadContext ctx = context(switch_accounts());

  std::visit(
      [&](const auto& attempt) {
        if constexpr (std::is_same_v<std::decay_t<decltype(attempt)>, UploadOutcome>)
          apply_photo_outcome(ctx, candidate, attempt, /*original_later=*/true);
        else
          apply_original_outcome(ctx, candidate, attempt);
      },
      c.outcome);

  const test::FileRow file = row(photo);
  if (c.counts_as) {
    EXPECT_EQ(file.status, c.counts_as);
    EXPECT_FALSE(file.error) << file.error.value_or("");
    return;
  }
  expect_waiting_for_its_account(c.pass);
}

const EndedAttempt kEndedAttempts[] = {
    {"Uploaded", kFirstPass, UploadOutcome{outcome::Uploaded{"p-late"}}, "original_waiting"},
    // The service's "already in this event": the photo is there.
    {"Skipped", kFirstPass, UploadOutcome{outcome::Skipped{"p-twin", "Already in this event"}}, "original_waiting"},
    {"OriginalSent", kOriginalPass, OriginalOutcome{outcome::Sent{}}, "done"},
    {"StopJob", kFirstPass, UploadOutcome{outcome::StopJob{"Event not found"}}, nullptr},
    {"StorageFull", kFirstPass, UploadOutcome{outcome::StorageFull{"Photo storage is full"}}, nullptr},
    {"Offline", kFirstPass, UploadOutcome{outcome::Offline{"couldn't reach Quorilo"}}, nullptr},
    {"Failed", kFirstPass, UploadOutcome{outcome::Failed{"Bad file"}}, nullptr},
    {"OriginalBusy", kOriginalPass, OriginalOutcome{outcome::Busy{"Down"}}, nullptr},
    {"OriginalStorageFull", kOriginalPass, OriginalOutcome{outcome::StorageFull{"Photo storage is full"}}, nullptr},
    {"OriginalRetry", kOriginalPass, OriginalOutcome{outcome::Retry{"Try again"}}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, OutcomeOfAnEndedSignIn, ::testing::ValuesIn(kEndedAttempts),
                         [](const auto& info) { return std::string(info.param.name); });

// The service stores what a pass sent, but holds its answer back until the
// same request comes again.
class StoredAcrossASwitch : public EndedSignInTest, public ::testing::WithParamInterface<Pass> {
 protected:
  StoredAcrossASwitch() { read_timeout = std::chrono::seconds(30); }
};

// A request still out when its sign-in ends is abandoned, stored or not:
// the photo waits in its own job for its account's next sign-in, its tries
// untouched. Sent again then, the service's answer that it holds it
// already settles it, and the service keeps one photo.
TEST_P(StoredAcrossASwitch, IsSettledWhenSentAgainUnderItsAccount) {
  const Pass& pass = GetParam();
  ready_for(pass);
  const std::string path = request_path(pass);
  ScriptedAnswer stored = ScriptedAnswer::json(200, nlohmann::json::object());
  stored.process = true;
  stored.after = dev::RequestsOf{"POST", path, 2};
  service.script("POST", path, stored);

  const UploadCandidate candidate = claim(pass.claims);
  const UploadContext ctx = context();
  auto running = std::async(std::launch::async, [&] { pass.run(candidate, ctx); });
  ASSERT_TRUE(eventually([&] { return service.request_count("POST", path) == 1; }));
  switch_accounts();
  // Returns while the service still holds the answer: it goes on holding it
  // until the request comes again, and the client waits far longer.
  ASSERT_TRUE(running.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
      << "the pass still waits for the held answer";

  test::FileRow file = row(photo);
  EXPECT_EQ(file.status, pass.waits_as);
  EXPECT_EQ(file.error, test::kWaitsForItsAccount);
  EXPECT_EQ(file.attempts, 0);

  // The person signs in to the photo's account again.
  auto tokens = service.issue_tokens();
  ASSERT_TRUE(api->store_session(TokenPair{tokens.access_token, tokens.refresh_token}));
  ASSERT_TRUE(bind_account(*db, dev::primary_account().id));
  end_waits();
  run_pass(pass.run, pass.claims);

  ASSERT_EQ(service.photos().size(), 1u);
  const dev::ReceivedPhoto held = service.photos()[0];
  file = row(photo);
  EXPECT_EQ(file.status, pass.claims == FileStatus::Queued ? "original_waiting" : "done")
      << file.error.value_or("");
  EXPECT_EQ(file.photo_id, held.photo_id);
  EXPECT_TRUE(pass.claims == FileStatus::Queued || held.original_received);
}

INSTANTIATE_TEST_SUITE_P(Passes, StoredAcrossASwitch, ::testing::Values(kFirstPass, kOriginalPass),
                         [](const auto& info) { return std::string(info.param.name); });

// An original goes out only under the sign-in its account was bound under:
// once the person has signed in anew, it is not sent under the new one.
TEST_F(EndedSignInTest, AnOriginalIsNotSentUnderTheNextSignIn) {
  ready_for(kOriginalPass);
  const SignIn ended = switch_accounts();
  run_pass(upload_original, FileStatus::OriginalWaiting, ended);
  EXPECT_EQ(row(photo).status, "original_waiting");
  EXPECT_EQ(row(photo).error, test::kWaitsForItsAccount);
  EXPECT_EQ(service.request_count("POST", request_path(kOriginalPass)), 0);
}

}  // namespace
}  // namespace quorilo
