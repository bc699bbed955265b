// The two passes of a photo against a sign-in that ends while they run or
// before they start: the person switched to another account.

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "worker/original_upload.h"
#include "worker/photo_upload.h"

namespace quorilo {
namespace {

using dev::ScriptedAnswer;

const std::string kWaitsForItsAccount = "Waiting for a connection (Signed out. Connect the app again.)";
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
  test::FileRow answered_after_a_switch(const Pass& pass, std::vector<ScriptedAnswer> answers) {
    ready_for(pass);
    worker->outage_since = kOutageInProgress;
    const std::string path = request_path(pass);
    answers.back() = after_the_switch(answers.back());
    for (const auto& answer : answers) service.script("POST", path, answer);
    const UploadCandidate candidate = claim(pass.claims);
    const UploadContext ctx = context();
    switch_accounts_while([&] { pass.run(candidate, ctx); }, path, static_cast<int>(answers.size()));
    return row(photo);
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
  const test::FileRow file = answered_after_a_switch(pass, late.answers);

  EXPECT_EQ(file.status, pass.waits_as);
  EXPECT_EQ(file.error, kWaitsForItsAccount);
  EXPECT_EQ(file.attempts, 0);
  EXPECT_EQ(file.busy_waits, 0);
  EXPECT_EQ(worker->hold_off_until.load(), 0);
  EXPECT_EQ(worker->outage_since.load(), kOutageInProgress);
  EXPECT_TRUE(events_named("job-stopped").empty());
  EXPECT_TRUE(events_named("storage-full").empty());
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

// An answer that says the service stored what it was sent.
struct StoredAnswer {
  Pass pass;
  ScriptedAnswer answer;
  const char* status;  // the row's next one
};

void PrintTo(const StoredAnswer& stored, std::ostream* os) { *os << stored.pass.name; }

class StoredAfterASwitch : public EndedSignInTest, public ::testing::WithParamInterface<StoredAnswer> {};

// The service holds the photo (or its original), whoever is signed in now.
TEST_P(StoredAfterASwitch, StillCounts) {
  const StoredAnswer& c = GetParam();
  const test::FileRow file = answered_after_a_switch(c.pass, {c.answer});
  EXPECT_EQ(file.status, c.status);
  EXPECT_FALSE(file.error) << file.error.value_or("");
}

const StoredAnswer kStoredAnswers[] = {
    {kFirstPass, ScriptedAnswer::json(200, {{"photos", {{{"id", "p-late"}}}}}), "original_waiting"},
    {kOriginalPass, ScriptedAnswer::json(200, {{"received", true}}), "done"},
};

INSTANTIATE_TEST_SUITE_P(Answers, StoredAfterASwitch, ::testing::ValuesIn(kStoredAnswers),
                         [](const auto& info) { return std::string(info.param.pass.name); });

// An original goes out only under the sign-in its account was bound under:
// once the person has signed in anew, it is not sent under the new one.
TEST_F(EndedSignInTest, AnOriginalIsNotSentUnderTheNextSignIn) {
  ready_for(kOriginalPass);
  const SignIn ended = switch_accounts();
  run_pass(upload_original, FileStatus::OriginalWaiting, ended);
  EXPECT_EQ(row(photo).status, "original_waiting");
  EXPECT_EQ(row(photo).error, kWaitsForItsAccount);
  EXPECT_EQ(service.request_count("POST", request_path(kOriginalPass)), 0);
}

}  // namespace
}  // namespace quorilo
