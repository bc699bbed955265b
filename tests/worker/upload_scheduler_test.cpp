#include "worker/upload_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "api/events.h"
#include "api/session.h"
#include "pipeline_fixture.h"
#include "queue/queue_edits.h"
#include "worker/finish_announcer.h"
#include "worker/photo_upload.h"

namespace quorilo {
namespace {

using dev::ScriptedAnswer;
using test::eventually;

class UploadSchedulerTest : public test::PipelineTest {
 protected:
  std::string upload_path() const { return "/events/" + event_id + "/photos/upload"; }
  int uploads() const { return service.request_count("POST", upload_path()); }

  std::vector<std::string> photos(int n, const std::string& prefix = "p") {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) paths.push_back(jpeg_file(prefix + std::to_string(i) + ".jpg", i, 120, 90));
    return paths;
  }

  int reports() const { return service.request_count("POST", "/uploader/finished"); }

  // Waits until the scheduler has ended a whole cycle begun after this call.
  // A wake-up is taken only by the scheduler's wait at the end of a cycle
  // (one left untaken the probe takes back, and sends again); the second is
  // taken at the end of the cycle that the first one began, or later.
  bool a_whole_cycle_went_by() {
    for (int wake_up = 0; wake_up < 2; ++wake_up) {
      const bool taken = eventually(
          [&] {
            worker->wakeup.notify_one();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return !worker->wakeup.wait_for(std::chrono::milliseconds(0));
          },
          std::chrono::seconds(60));
      if (!taken) return false;
    }
    return true;
  }

  // The person switches to the other account; once the scheduler has bound
  // it, one photo is added to a job of that account's own event. Answers
  // the photo's path.
  std::string switch_accounts_and_add_a_photo() {
    switch_accounts();
    const std::string other = dev::other_account().id;
    EXPECT_TRUE(eventually([&] { return get_pref(*db, pref::kAccount) == other; }));
    auto listed = std::async(std::launch::async, [&] { return list_events(*api); }).get();
    EXPECT_TRUE(listed && !listed->empty());
    if (listed && !listed->empty()) event_id = (*listed)[0]["id"].get<std::string>();
    auto path = jpeg_file("next.jpg", 9, 120, 90);
    add_job("standard", {path});
    return path;
  }
};

TEST_F(UploadSchedulerTest, SendsEveryPhotoThenItsOriginalThenReportsAndAnnouncesOnce) {
  auto jpegs = photos(4);
  auto png = png_file("drawing.png");
  std::vector<std::string> files = jpegs;
  files.push_back(png);
  add_job("original", files);
  start_scheduler();

  ASSERT_TRUE(settled());
  ASSERT_TRUE(eventually([&] { return events_named("all-finished").size() == 1; }));
  for (const auto& path : files) {
    auto file = row(path);
    EXPECT_EQ(file.status, "done") << path << ": " << file.error.value_or("");
  }
  for (const auto& path : jpegs) {
    auto photo = service.photo(row(path).photo_id.value_or(""));
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->original_received);
    EXPECT_EQ(photo->original_bytes, test::read_file(path));
    EXPECT_EQ(row(path).original_sent, 1);
  }

  auto reports = service.finished_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dump(), R"({"batches":[{"audience_user_ids":[],"count":5,"event_id":")" + event_id +
                                   R"(","visibility":null}]})");
  auto ready = events_named("gallery-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload.dump(), R"({"added":5})");
  EXPECT_EQ(events_named("all-finished")[0].payload.dump(),
            R"({"added":5,"events":["Summer party"],"failed":0,"held":0,"originals":4})");
  EXPECT_EQ(events_named("queue-changed").size(), 9u);  // five first passes, four originals

  // Nothing pending any more: keep-awake goes off.
  EXPECT_GE(inhibitor->taken(), 1);
  EXPECT_TRUE(eventually([&] { return inhibitor->held() == 0; }));
}

TEST_F(UploadSchedulerTest, ClaimsQueuedFilesBeforeOriginalsAndMarksThemInFlight) {
  auto original = jpeg_file("o.jpg");
  add_job("original", {original});
  run_pass(upload_photo, FileStatus::Queued);
  auto queued = jpeg_file("q.jpg", 1);
  add_job("standard", {queued});
  // A queued row that already has a photo id still takes the first pass.
  ASSERT_TRUE(execute(db->lock(), "UPDATE files SET photo_id = 'old' WHERE path = ?1", queued));

  auto first = claim_next_file(*db, unix_now());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->path, queued);
  EXPECT_FALSE((*first)->photo_id);
  EXPECT_EQ(row(queued).status, "sending");

  auto second = claim_next_file(*db, unix_now());
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->path, original);
  EXPECT_TRUE((*second)->photo_id);
  EXPECT_EQ(row(original).status, "original_sending");

  auto none = claim_next_file(*db, unix_now());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(UploadSchedulerTest, NeverMoreThanThreePassesAtOnce) {
  auto slow = ScriptedAnswer::json(200, {{"photos", {{{"id", "p1"}}}}});
  slow.delay = std::chrono::milliseconds(300);
  service.script("POST", upload_path(), slow, 7);
  auto files = photos(7);
  add_job("standard", files);

  std::atomic<int> most{0};
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      most = std::max<int>(most, static_cast<int>(count_rows("sending")));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  start_scheduler();
  bool done = settled();
  watching = false;
  watcher.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(count_rows("done"), 7);
}

TEST_F(UploadSchedulerTest, AnAddedJobWakesTheIdleSchedulerAtOnce) {
  auto timings = fast_timings();
  timings.idle_wait = std::chrono::hours(1);
  start_scheduler(timings);
  ASSERT_TRUE(a_whole_cycle_went_by());  // found nothing to send: now waiting for a wake-up
  add_job("standard", photos(1));
  EXPECT_TRUE(settled(std::chrono::seconds(60)));
}

TEST_F(UploadSchedulerTest, PausedClaimsNothingUntilResumed) {
  worker->paused = true;
  add_job("standard", photos(2));
  start_scheduler();
  ASSERT_TRUE(a_whole_cycle_went_by());
  EXPECT_EQ(uploads(), 0);
  EXPECT_EQ(inhibitor->taken(), 0);
  EXPECT_EQ(count_rows("queued"), 2);

  worker->paused = false;
  worker->wakeup.notify_one();
  EXPECT_TRUE(settled());
  EXPECT_EQ(count_rows("done"), 2);
}

TEST_F(UploadSchedulerTest, SignedOutClaimsNothing) {
  ASSERT_TRUE(api->store_session(std::nullopt));
  add_job("standard", photos(1));
  start_scheduler();
  ASSERT_TRUE(a_whole_cycle_went_by());
  EXPECT_EQ(uploads(), 0);
  EXPECT_EQ(count_rows("queued"), 1);
  EXPECT_EQ(inhibitor->held(), 0);
}

TEST_F(UploadSchedulerTest, HoldOffKeepsAwakeOnlyEarlyInAnOutage) {
  add_job("standard", photos(1));
  worker->hold_off_until = unix_now() + 3600;
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return inhibitor->held() == 1; }));
  EXPECT_EQ(uploads(), 0);

  worker->outage_since = unix_now() - 1800;
  EXPECT_TRUE(eventually([&] { return inhibitor->held() == 0; }));
  EXPECT_EQ(uploads(), 0);

  worker->hold_off_until = 0;
  EXPECT_TRUE(settled());
}

TEST_F(UploadSchedulerTest, AnOutageHoldsOffThenRecovers) {
  service.script("POST", upload_path(), ScriptedAnswer::no_answer());
  auto files = photos(1);
  add_job("standard", files);
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return row(files[0]).error.value_or("").starts_with("Waiting for a connection ("); }));
  EXPECT_GT(worker->outage_since.load(), 0);
  end_waits();
  EXPECT_TRUE(settled());
  EXPECT_EQ(count_rows("done"), 1);
  EXPECT_EQ(worker->outage_since.load(), 0);
}

// How the sign-in of the account left began.
struct SignedInBy {
  const char* name;
  bool session_file_at_start;  // else a sign-in of this run
};

void PrintTo(const SignedInBy& by, std::ostream* os) { *os << by.name; }

class HoldOffOfTheAccountLeft : public UploadSchedulerTest, public ::testing::WithParamInterface<SignedInBy> {
 protected:
  // The program starts with the account's session in "session.json" and an
  // empty keyring: the client restores it as a start does.
  void start_from_session_file() {
    api->wait_for_keyring();  // done with its own "session.json"
    api.reset();
    auto tokens = service.issue_tokens();
    const auto saved_at = static_cast<SavedAt>(unix_now()) * 1000;
    test::write_file(dir / "session.json", session_to_json(Session{tokens.access_token, tokens.refresh_token, saved_at}));
    ApiClientOptions options = client_options();
    options.settings = db;
    api = build_api_client(service.base_url(), dir.path(), options);
  }
};

// The account left had lost its connection, and every upload was held off
// for an hour; the next account's photos go out at once all the same,
// whether the account left was signed in during this run or restored at
// start. The hold-off reaches the next account only because the pass that
// set it ended before the switch: one answered after it sets none.
TEST_P(HoldOffOfTheAccountLeft, DoesNotDelayTheNext) {
  if (GetParam().session_file_at_start) start_from_session_file();
  service.script("POST", upload_path(), ScriptedAnswer::no_answer());
  const auto left = photos(1);
  add_job("standard", left);
  auto timings = fast_timings();
  timings.hold_off_seconds = 3600;
  start_scheduler(timings);
  ASSERT_TRUE(eventually([&] { return row(left[0]).error.value_or("").starts_with("Waiting for a connection ("); }));
  ASSERT_GT(worker->hold_off_until.load(), unix_now());

  const std::string next = switch_accounts_and_add_a_photo();
  EXPECT_TRUE(eventually([&] { return row(next).status == "done"; })) << row(next).error.value_or("");
}

INSTANTIATE_TEST_SUITE_P(SignIns, HoldOffOfTheAccountLeft,
                         ::testing::Values(SignedInBy{"SignedIn", false}, SignedInBy{"SessionFileAtStart", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The account left had lost its connection an hour ago; the next account's
// first connection failure starts an outage of its own, so the computer is
// kept awake through the start of that one.
TEST_F(UploadSchedulerTest, AnOutageOfTheAccountLeftIsNotCarriedOver) {
  service.script("POST", "/events/*/photos/upload", ScriptedAnswer::no_answer(), 2);
  const int64_t an_hour_ago = unix_now() - 3600;
  worker->outage_since = an_hour_ago;
  const auto left = photos(1);
  add_job("standard", left);
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return row(left[0]).error.value_or("").starts_with("Waiting for a connection ("); }));
  ASSERT_EQ(worker->outage_since.load(), an_hour_ago);

  const std::string next = switch_accounts_and_add_a_photo();
  ASSERT_TRUE(eventually([&] { return row(next).error.value_or("").starts_with("Waiting for a connection ("); }));
  EXPECT_GT(worker->outage_since.load(), an_hour_ago);
}

// The account left had its report of finished jobs refused while its
// back-off had grown to an hour; the next account's report goes out as soon
// as its photos are through, and its own back-off starts at the first delay.
TEST_F(UploadSchedulerTest, AReportBackOffOfTheAccountLeftDoesNotDelayTheNext) {
  service.script("POST", "/uploader/finished", ScriptedAnswer::json(503, {{"detail", "Down"}}), 2);
  worker->announce_delay = 3600;
  add_job("standard", photos(1));
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return reports() == 1 && worker->announce_next_try.load() > 0; }));

  switch_accounts_and_add_a_photo();
  ASSERT_TRUE(eventually([&] { return reports() == 2; }));
  auto report = nlohmann::json::parse(service.last_request("POST", "/uploader/finished")->body);
  EXPECT_EQ(report["batches"][0]["event_id"], event_id);
  EXPECT_TRUE(eventually([&] { return worker->announce_delay.load() == 2 * kFirstReportDelay; }));
  EXPECT_LE(worker->announce_next_try.load(), unix_now() + kFirstReportDelay);
}

// A request of the account left that the service still holds when the
// person switches accounts.
enum class Held { Uploads, Report, Lookup };

struct HeldRequest {
  const char* name;
  Held what;
};

void PrintTo(const HeldRequest& held, std::ostream* os) { *os << held.name; }

class WhileTheLeftAccountsRequestIsHeld : public UploadSchedulerTest,
                                          public ::testing::WithParamInterface<HeldRequest> {
 protected:
  // The client would wait for a held answer far longer than this test does.
  WhileTheLeftAccountsRequestIsHeld() { read_timeout = std::chrono::seconds(30); }

  // The first event of the other account, as a client of its own lists it.
  std::string other_accounts_event() {
    test::TempDir elsewhere;
    auto client = build_api_client(service.base_url(), elsewhere.path(), client_options());
    auto tokens = service.issue_tokens(dev::other_account().id);
    EXPECT_TRUE(client->store_session(TokenPair{tokens.access_token, tokens.refresh_token}));
    auto listed = std::async(std::launch::async, [&] { return list_events(*client); }).get();
    EXPECT_TRUE(listed && !listed->empty());
    client->wait_for_keyring();
    return listed && !listed->empty() ? (*listed)[0]["id"].get<std::string>() : "";
  }

  // Queues what the account left has to do, scripts `held` for its request
  // and answers that request as the service counts it once it is out.
  dev::RequestsOf leave_a_request_held(Held what, ScriptedAnswer held) {
    switch (what) {
      case Held::Uploads:  // every permit
        left = photos(3, "left");
        add_job("standard", left);
        service.script("POST", upload_path(), held, 3);
        return {"POST", upload_path(), 3};
      case Held::Report:  // its photo is sent, then its finished job reported
        add_job("standard", photos(1, "left"));
        service.script("POST", "/uploader/finished", held);
        return {"POST", "/uploader/finished", 1};
      case Held::Lookup:  // who is signed in, the scheduler's first question
        service.script("GET", "/auth/me", held);
        return {"GET", "/auth/me", 1};
    }
    return {};
  }

  std::vector<std::string> left;  // the account left's photos still out
};

// The person switches accounts while the service holds a request of the
// account left (its uploads on every permit, its report of finished jobs,
// the scheduler's question who is signed in) until the next account's
// first upload comes: the next account's photos go out, under its own
// sign-in only, and the photos of the account left wait in their own job
// for its next sign-in, their tries untouched.
TEST_P(WhileTheLeftAccountsRequestIsHeld, TheNextAccountsPhotosGoOut) {
  const std::string next_event = other_accounts_event();
  const std::string next_upload = "/events/" + next_event + "/photos/upload";
  ScriptedAnswer held = ScriptedAnswer::json(200, {{"photos", {{{"id", "p-held"}}}}});
  held.after = dev::RequestsOf{"POST", next_upload, 1};
  // The next account's photos are stored as they come; the answers wait
  // until the test has looked at their rows.
  ScriptedAnswer stored = ScriptedAnswer::json(200, {{"photos", {{{"id", "p-next"}}}}});
  stored.process = true;
  stored.after = dev::RequestsOf{"POST", "/looked", 1};
  service.script("POST", next_upload, stored, 2);
  const dev::RequestsOf left_out = leave_a_request_held(GetParam().what, held);
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return service.request_count(left_out.method, left_out.path) == left_out.count; }));

  // The queue is bound to the next account, and its photos are added, while
  // the scheduler is still busy with the account left.
  const std::string other = dev::other_account().id;
  ASSERT_TRUE(bind_account(*db, other));
  event_id = next_event;
  const auto next = photos(2, "next");
  add_job("standard", next);

  switch_accounts();
  // Both of its uploads reach the service, whose answers wait until the
  // rows have been looked at: neither was run under the sign-in that ended,
  // which would have left it waiting for that sign-in's account.
  const bool both_out = eventually([&] { return service.request_count("POST", next_upload) == 2; });
  for (const auto& path : next) {
    const test::FileRow file = row(path);
    EXPECT_EQ(file.status, "sending") << path;
    EXPECT_FALSE(file.error) << path << ": " << *file.error;
  }
  std::thread([&] { (void)api->send(api->request("POST", "/looked")); }).join();
  ASSERT_TRUE(both_out);
  EXPECT_TRUE(eventually([&] {
    return std::all_of(next.begin(), next.end(), [&](const std::string& path) { return row(path).status == "done"; });
  }));
  int kept = 0;
  for (const auto& photo : service.photos()) kept += photo.account_id == other;
  EXPECT_EQ(kept, static_cast<int>(next.size()));

  for (const auto& path : left) {
    EXPECT_TRUE(eventually([&] { return row(path).status == "queued"; })) << path;
    const test::FileRow file = row(path);
    EXPECT_EQ(file.error, test::kWaitsForItsAccount) << path;
    EXPECT_EQ(file.attempts, 0) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, WhileTheLeftAccountsRequestIsHeld,
                         ::testing::Values(HeldRequest{"Uploads", Held::Uploads}, HeldRequest{"Report", Held::Report},
                                           HeldRequest{"Lookup", Held::Lookup}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadSchedulerTest, APassThatThrowsReturnsItsPermit) {
  // The sink throws for the first four "queue-changed": more than the permits.
  std::atomic<int> throws{4};
  auto recorded = sink;
  sink = std::make_shared<const EventSink>([&, recorded](const std::string& name, const nlohmann::ordered_json& payload) {
    (*recorded)(name, payload);
    if (name == "queue-changed" && throws-- > 0) throw std::runtime_error("sink failed");
  });
  add_job("standard", photos(6));
  testing::internal::CaptureStderr();
  start_scheduler();
  bool done = settled();
  ASSERT_TRUE(eventually([&] { return events_named("queue-changed").size() == 6; }));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(done);
  EXPECT_EQ(count_rows("done"), 6);
}

TEST_F(UploadSchedulerTest, AFailingDatabaseWritesOneQueueLinePerCycle) {
  add_job("standard", photos(1));
  ASSERT_TRUE(execute(db->lock(), "ALTER TABLE files RENAME TO files_elsewhere"));
  testing::internal::CaptureStderr();
  start_scheduler();
  const bool two_cycles = a_whole_cycle_went_by();  // the one the first wake-up ended, and the next
  stop_scheduler();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(two_cycles);
  EXPECT_EQ(err.rfind("queue: ", 0), 0u) << err;
  EXPECT_GE(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_EQ(uploads(), 0);
  EXPECT_EQ(inhibitor->held(), 0);
}

}  // namespace
}  // namespace quorilo

namespace quorilo {
namespace {

// A row left in flight with no pass running (its outcome could not be
// written) goes back to wait and is sent, without a restart.
// A row waiting out a back-off is still to be sent: the computer stays
// awake for it until it is cancelled.
TEST_F(UploadSchedulerTest, ARowWaitingOutABackOffKeepsTheComputerAwake) {
  int64_t job = add_job("standard", photos(1));
  (void)execute(db->lock(), "UPDATE files SET not_before=?1", unix_now() + 3600);
  start_scheduler();
  ASSERT_TRUE(eventually([&] { return inhibitor->held() == 1; }));
  EXPECT_EQ(uploads(), 0);
  ASSERT_TRUE(cancel_job(*db, job));
  worker->wakeup.notify_one();
  EXPECT_TRUE(eventually([&] { return inhibitor->held() == 0; }));
}

TEST_F(UploadSchedulerTest, ARowLeftInFlightIsSentWithoutARestart) {
  add_job("standard", photos(2));
  (void)execute(db->lock(), "UPDATE files SET status='sending' WHERE id=(SELECT min(id) FROM files)");
  start_scheduler();
  EXPECT_TRUE(settled());
  EXPECT_EQ(count_rows("done"), 2);
}

}  // namespace
}  // namespace quorilo
