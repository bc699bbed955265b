#include "worker/finish_announcer.h"

#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace quorilo {
namespace {

using dev::ScriptedAnswer;
using test::eventually;

class FinishAnnouncerTest : public test::PipelineTest {
 protected:
  // A job whose rows all ended in `status` (with photo ids when in the gallery).
  int64_t finished_job(const std::string& status, int files) {
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) paths.push_back((dir / ("f" + std::to_string(next_file_++) + ".jpg")).string());
    int64_t job = add_job("standard", paths);
    EXPECT_TRUE(execute(db->lock(), "UPDATE files SET status = ?1, photo_id = 'p' || id WHERE job_id = ?2", status, job));
    return job;
  }

  // Runs the announcer as the scheduler would, on a thread of its own, under
  // the sign-in held unless another is named.
  std::string announce(std::optional<SignIn> under = std::nullopt) {
    const SignIn sign_in = under ? *under : api->held_session()->sign_in;
    testing::internal::CaptureStderr();
    std::thread([&] { announce_finished(*worker, *sink, *api, *db, sign_in); }).join();
    return testing::internal::GetCapturedStderr();
  }

  int64_t notified() {
    auto value = query_int64(db->lock(), "SELECT notified FROM jobs");
    return value && *value ? **value : -1;
  }

  int reports() const { return service.request_count("POST", "/uploader/finished"); }

  int next_file_ = 0;
};

TEST_F(FinishAnnouncerTest, AFailedReportIsRetriedLaterWhileTheFinalAnnouncementGoesOn) {
  finished_job("done", 2);
  service.script("POST", "/uploader/finished", ScriptedAnswer::json(503, {{"detail", "Down"}}));
  auto before = unix_now();

  EXPECT_EQ(announce(), "uploads finished (next try in 60 s): Down\n");
  EXPECT_EQ(worker->announce_delay.load(), 120);
  EXPECT_GE(worker->announce_next_try.load(), before + 60);
  EXPECT_TRUE(events_named("gallery-ready").empty());
  auto finished = events_named("all-finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].payload.dump(),
            R"({"added":2,"events":["Summer party"],"failed":0,"held":0,"originals":0})");

  // Not again before its time.
  EXPECT_EQ(announce(), "");
  EXPECT_EQ(reports(), 1);

  // Its time has come: reported, and the delay starts again at 60.
  worker->announce_next_try = 0;
  EXPECT_EQ(announce(), "");
  EXPECT_EQ(reports(), 2);
  EXPECT_EQ(worker->announce_delay.load(), 60);
  auto ready = events_named("gallery-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload.dump(), R"({"added":2})");
  EXPECT_EQ(events_named("all-finished").size(), 1u);  // announced once only

  // Nothing new: nothing sent, nothing told.
  announce();
  EXPECT_EQ(reports(), 2);
  EXPECT_EQ(events_named("gallery-ready").size(), 1u);
}

TEST_F(FinishAnnouncerTest, ARefusedReportCountsAsReported) {
  finished_job("done", 1);
  service.script("POST", "/uploader/finished", ScriptedAnswer::json(400, {{"detail", "Bad report"}}));
  EXPECT_EQ(announce(), "");
  EXPECT_EQ(events_named("gallery-ready").size(), 1u);
  EXPECT_EQ(worker->announce_next_try.load(), 0);
  announce();
  EXPECT_EQ(reports(), 1);
}

// A busy or failing service gets the report again later; a refusal is final.
class FinishReportAnswer : public FinishAnnouncerTest, public testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(FinishReportAnswer, IsRetriedOrCountsAsReported) {
  auto [status, retried] = GetParam();
  finished_job("done", 1);
  service.script("POST", "/uploader/finished", ScriptedAnswer::json(status, {{"detail", "No"}}));
  EXPECT_EQ(announce(), retried ? "uploads finished (next try in 60 s): No\n" : "");
  EXPECT_EQ(worker->announce_next_try.load() > 0, retried);
  EXPECT_EQ(events_named("gallery-ready").size(), retried ? 0u : 1u);
  worker->announce_next_try = 0;
  announce();
  EXPECT_EQ(reports(), retried ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, FinishReportAnswer,
                         testing::Values(std::pair{500, true}, std::pair{503, true}, std::pair{429, true},
                                         std::pair{400, false}),
                         [](const auto& info) { return std::to_string(info.param.first); });

// The report goes out only under the sign-in the account was bound under:
// once the person has signed in anew, it is not sent under the new one.
TEST_F(FinishAnnouncerTest, AReportOfASignInThatHasEndedIsNotSent) {
  // A job of skipped photos alone is marked without a request, and one
  // with new photos would be reported: the jobs bound now are not the ended
  // sign-in's to mark or report.
  const SignIn ended = switch_accounts();
  for (const char* status : {"skipped", "done"}) {
    SCOPED_TRACE(status);
    finished_job(status, 1);
    announce(ended);
    EXPECT_EQ(reports(), 0);
    auto marked = query_int64(db->lock(), "SELECT count(*) FROM jobs WHERE notified <> 0");
    ASSERT_TRUE(marked && *marked);
    EXPECT_EQ(**marked, 0);
  }
  EXPECT_TRUE(events_named("gallery-ready").empty());
}

// The client would wait for a held report far longer than these tests do.
class ReportAcrossASwitch : public FinishAnnouncerTest {
 protected:
  ReportAcrossASwitch() { read_timeout = std::chrono::seconds(30); }
};

// A report still out when the person switches accounts is cut while the
// service still holds it (until the next report comes): the page of the
// account now signed in hears neither that the gallery is ready nor that
// the account left finished its uploads, and the jobs are not stored as
// announced, so the account's next sign-in reports them again.
TEST_F(ReportAcrossASwitch, IsCutAndMadeAgainAtTheAccountsNextSignIn) {
  finished_job("done", 2);
  ScriptedAnswer held = ScriptedAnswer::json(200, {{"received", 1}});
  held.after = dev::RequestsOf{"POST", "/uploader/finished", 2};
  service.script("POST", "/uploader/finished", held);
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return reports() == 1; }));

  switch_accounts();
  // The scheduler binds the other account once the report has come back.
  const std::string other = dev::other_account().id;
  EXPECT_TRUE(eventually([&] { return get_pref(*db, pref::kAccount) == other; }));
  EXPECT_TRUE(events_named("gallery-ready").empty());
  EXPECT_TRUE(events_named("all-finished").empty());
  EXPECT_EQ(notified(), 0);

  auto tokens = service.issue_tokens();
  ASSERT_TRUE(api->store_session(TokenPair{tokens.access_token, tokens.refresh_token}));
  EXPECT_TRUE(eventually([&] { return events_named("all-finished").size() == 1; }));
  EXPECT_EQ(reports(), 2);
  auto ready = events_named("gallery-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload.dump(), R"({"added":2})");
  EXPECT_EQ(notified(), 1);
}

// Cut short because its sign-in ended, the report says nothing of the
// service: no back-off starts and nothing is logged as a failure.
TEST_F(ReportAcrossASwitch, ThatIsCutShortStartsNoBackOff) {
  finished_job("done", 2);
  service.script("POST", "/uploader/finished", after_the_switch(ScriptedAnswer::json(200, {{"received", 1}})));
  const SignIn bound_under = api->held_session()->sign_in;
  std::string logged;
  switch_accounts_while([&] { logged = announce(bound_under); }, "/uploader/finished", 1);
  EXPECT_EQ(logged, "");
  EXPECT_EQ(worker->announce_next_try.load(), 0);
  EXPECT_EQ(worker->announce_delay.load(), kFirstReportDelay);
  EXPECT_EQ(notified(), 0);
}

TEST_F(FinishAnnouncerTest, AJobOfSkippedPhotosIsMarkedWithoutARequest) {
  finished_job("skipped", 2);
  announce();
  EXPECT_EQ(reports(), 0);
  auto ready = events_named("gallery-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload.dump(), R"({"added":0})");
  EXPECT_TRUE(events_named("all-finished").empty());
  EXPECT_EQ(notified(), 1);
}

TEST_F(FinishAnnouncerTest, APhotoStillWaitingHoldsBackEveryReport) {
  finished_job("done", 1);
  int64_t waiting = finished_job("queued", 1);
  ASSERT_TRUE(execute(db->lock(), "UPDATE files SET photo_id = NULL, not_before = ?1 WHERE job_id = ?2",
                      unix_now() + 600, waiting));
  announce();
  EXPECT_EQ(reports(), 0);
  EXPECT_TRUE(events_named("gallery-ready").empty());
  EXPECT_TRUE(events_named("all-finished").empty());
}

TEST_F(FinishAnnouncerTest, ReportsEachAudienceAsItsOwnBatch) {
  auto group = service.events();
  auto event = std::find_if(group.begin(), group.end(), [](const dev::Event& e) { return !e.members.empty(); });
  ASSERT_NE(event, group.end());
  event_id = event->id;
  const std::string member = event->members.at(0).id;
  add_job("standard", {(dir / "a.jpg").string()}, "restricted", {member});
  add_job("standard", {(dir / "b.jpg").string()});
  ASSERT_TRUE(execute(db->lock(), "UPDATE files SET status = 'done', photo_id = 'p' || id"));

  announce();
  auto sent = service.finished_reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), R"({"batches":[{"audience_user_ids":[")" + member + R"("],"count":1,"event_id":")" +
                                event_id + R"(","visibility":"restricted"},{"audience_user_ids":[],"count":1,)"
                                R"("event_id":")" + event_id + R"(","visibility":null}]})");
}

}  // namespace
}  // namespace quorilo
