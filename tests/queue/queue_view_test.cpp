/*
 * Tests queue_view, which builds the JSON the queue screen shows: per-job counts, the newest
 * failures and the paused flag. It also tests job_details, which lists a job's notable rows worst
 * first. Several tests compare dumped ordered_json, so key order is part of what is checked.
 */
#include "queue/queue_view.h"

#include "queue/job_details.h"
#include "queue_fixture.h"

namespace quorilo {
namespace {

class QueueView : public test::QueueFixture {};

// Twelve rows cover the statuses. total is 11 because the cancelled row is excluded. in_gallery is
// 5, from the rows with a photo id other than the cancelled one. waiting is 2 (queued and
// sending), originals_left is 2 (original_waiting and original_sending), and failed splits into
// failed and originals_failed by photo id.
TEST_F(QueueView, CountsOneRowOfEachStatus) {
  bind("A");
  int64_t job = add_job("A", "/w");
  const std::pair<const char*, const char*> rows[] = {
      {"queued", nullptr},         {"sending", nullptr},          {"original_waiting", "p"},
      {"original_sending", "p"},   {"original_held", "p"},        {"storage_held", nullptr},
      {"failed", nullptr},         {"failed", "p"},               {"cancelled", nullptr},
      {"done", "p"},               {"skipped", nullptr},          {"unsupported", nullptr}};
  int n = 0;
  for (auto [status, photo] : rows)
    add_file(job, "/w/" + std::to_string(n++) + ".jpg", status,
             photo ? std::optional<std::string>(photo) : std::nullopt);
  // The cancelled row also gets original_sent=1, yet originals_done stays 1, so only the done row
  // counts.
  sql("UPDATE files SET original_sent=1 WHERE status IN ('done','cancelled')");
  sql("UPDATE jobs SET sub_event_name='Day 1'");

  auto view = *queue_view(*db, *worker);
  // The failures are rows 7, 6, 5 and 4 (failed with photo, failed, storage_held and
  // original_held), newest id first. A NULL error is shown as "".
  EXPECT_EQ(view.dump(), nlohmann::ordered_json::parse(R"({"jobs":[{
      "id":1,"event_name":"Event","source":"pics","quality":"hd","sub_event_name":"Day 1","watching":true,
      "total":11,"in_gallery":5,"skipped":1,"failed":1,"originals_failed":1,"photos_held":1,"unsupported":1,
      "waiting":2,"originals_left":2,"originals_held":1,"originals_done":1}],
      "failures":[{"job_id":1,"name":"7.jpg","error":""},{"job_id":1,"name":"6.jpg","error":""},
                  {"job_id":1,"name":"5.jpg","error":""},{"job_id":1,"name":"4.jpg","error":""}],
      "paused":false})")
                             .dump());
}

// SQL sums over no counted rows would give NULL; the view must answer 0 instead. A NULL
// sub_event_name stays null, and paused mirrors worker->paused.
TEST_F(QueueView, AJobOfCancelledRowsCountsZeroNotNull) {
  bind("A");
  add_file(add_job(), "/a.jpg", "cancelled");
  worker->paused = true;
  auto view = *queue_view(*db, *worker);
  const auto& job = view["jobs"][0];
  EXPECT_EQ(job["total"], 0);
  for (const char* key : {"in_gallery", "skipped", "failed", "waiting", "originals_done"}) EXPECT_EQ(job[key], 0);
  EXPECT_EQ(job["sub_event_name"], nullptr);
  EXPECT_EQ(view["paused"], true);
}

TEST_F(QueueView, ShowsOnlyTheBoundAccountsVisibleJobsNewestFirst) {
  int64_t hidden = add_job();
  add_file(hidden, "/h.jpg", "failed");
  sql("UPDATE jobs SET hidden=1");
  int64_t older = add_job();
  add_job("B");
  int64_t newer = add_job();
  // With no account bound, the view lists nothing.
  EXPECT_EQ(queue_view(*db, *worker)->dump(), R"({"jobs":[],"failures":[],"paused":false})");
  bind("A");
  auto view = *queue_view(*db, *worker);
  ASSERT_EQ(view["jobs"].size(), 2u);
  // The hidden job and B's job are left out, and jobs come newest id first. The hidden job's
  // failed row is also left out of failures.
  EXPECT_EQ(view["jobs"][0]["id"], newer);
  EXPECT_EQ(view["jobs"][1]["id"], older);
  EXPECT_TRUE(view["failures"].empty());
  // Its details still answer.
  EXPECT_EQ((*job_details(*db, hidden))[0]["path"], "/h.jpg");
}

// Odd i go to job a and even i to job b. The 60 failures are cut to the 50 newest across both
// jobs, from 59.jpg down to 10.jpg.
TEST_F(QueueView, FailuresAreTheFiftyNewestAcrossJobs) {
  bind("A");
  int64_t a = add_job();
  int64_t b = add_job();
  for (int i = 0; i < 60; ++i) add_file(i % 2 ? a : b, "/f/" + std::to_string(i) + ".jpg", "failed", {}, "why");
  auto failures = (*queue_view(*db, *worker))["failures"];
  ASSERT_EQ(failures.size(), 50u);
  EXPECT_EQ(failures[0]["name"], "59.jpg");
  EXPECT_EQ(failures[0]["error"], "why");
  EXPECT_EQ(failures[49]["name"], "10.jpg");
}

TEST(JobDetailsStandalone, UnknownJobAnswersAnEmptyList) {
  test::TempDir dir;
  auto db = *open_queue_db(dir.path(), "queue.sqlite");
  EXPECT_EQ(job_details(*db, 12345)->dump(), "[]");
}

class JobDetails : public test::QueueFixture {};

// The order is not by kind alone: a failed row with a photo id ranks first, but a done row with
// the stopped error shares its kind and ranks after unsupported. Queued and done rows without an
// error and sending rows are not listed.
TEST_F(JobDetails, KindsAndOrderWorstFirst) {
  int64_t job = add_job();
  add_file(job, "/z/queued.jpg");                               // not listed: no error
  add_file(job, "/z/sending.jpg", "sending", {}, "x");           // never listed
  add_file(job, "/z/done.jpg", "done", "p");                     // not listed: no error
  add_file(job, "/b/skipped.jpg", "skipped", {}, "Already there");
  add_file(job, "/a/cancelled.jpg", "cancelled");
  add_file(job, "/c/waiting.jpg", "queued", {}, "Waiting");
  add_file(job, "/a/stopped.jpg", "done", "p", "Original not sent (upload stopped)");
  add_file(job, "/d/unsupported.heic", "unsupported", {}, "Not a JPEG");
  add_file(job, "/e/held.jpg", "original_held", "p", "full");
  add_file(job, "/f/storage.jpg", "storage_held", {}, "full");
  add_file(job, "/y/failed.jpg", "failed", {}, "bad");
  add_file(job, "/x/original.jpg", "failed", "p", "bad original");
  auto details = *job_details(*db, job);
  std::vector<std::string> order;
  for (const auto& d : details) order.push_back(d["kind"].get<std::string>() + " " + d["name"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{
                       "original_not_sent original.jpg", "failed failed.jpg", "held held.jpg",
                       "held_photo storage.jpg", "unsupported unsupported.heic", "original_not_sent stopped.jpg",
                       "waiting waiting.jpg", "skipped skipped.jpg", "stopped cancelled.jpg"}));
  // Each entry has name (the last path component), path, kind and reason, in that key order.
  EXPECT_EQ(details[0].dump(),
            R"({"name":"original.jpg","path":"/x/original.jpg","kind":"original_not_sent","reason":"bad original"})");
  // The cancelled row has a NULL error, which is answered as an empty reason.
  EXPECT_EQ(details[8]["reason"], "");
}

TEST_F(JobDetails, AnswersAtMost5001Rows) {
  int64_t job = add_job();
  {
    auto conn = db->lock();
    // The recursive CTE inserts 6000 failed rows in one statement.
    ASSERT_TRUE(execute(conn,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 6000) "
                        "INSERT INTO files (job_id, path, status) SELECT ?1, '/p/' || i, 'failed' FROM n",
                        job)
                    .ok());
  }
  // The list is capped at 5001 entries.
  EXPECT_EQ(job_details(*db, job)->size(), 5001u);
}

}  // namespace
}  // namespace quorilo
