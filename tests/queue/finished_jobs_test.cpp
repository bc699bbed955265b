/*
 * Tests finished_jobs and store_announced on a fixture database bound to account "A". The tests
 * cover which jobs a FirstPass or a Final report answers, how the per-job counts are derived and
 * clamped at zero, and how storing an announcement rechecks pending rows at store time.
 * finished_ids sorts the answered ids so that comparisons do not depend on query order.
 */
#include "queue/finished_jobs.h"

#include "queue_fixture.h"
#include "runtime/timers.h"

namespace quorilo {
namespace {

class FinishedJobs : public test::QueueFixture {
 protected:
  void SetUp() override { bind("A"); }

  std::vector<int64_t> finished_ids(AnnounceReport report) {
    auto jobs = finished_jobs(*db, report);
    EXPECT_TRUE(jobs.ok());
    std::vector<int64_t> ids;
    for (const auto& j : *jobs) ids.push_back(j.job_id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// The original_waiting row lets FirstPass answer the job while Final still waits on it. The
// sending row blocks both reports. The job without rows is never answered. B's job has a done row
// but is left out because only A is bound.
TEST_F(FinishedJobs, EachReportWaitsForItsOwnPendingRows) {
  int64_t first_pass_over = add_job();
  add_file(first_pass_over, "/a", "original_waiting", "p");
  int64_t still_sending = add_job();
  add_file(still_sending, "/b", "sending");
  add_job();  // a job without rows is never answered
  int64_t other_account = add_job("B");
  add_file(other_account, "/c", "done", "p");
  EXPECT_EQ(finished_ids(AnnounceReport::FirstPass), std::vector<int64_t>{first_pass_over});
  EXPECT_TRUE(finished_ids(AnnounceReport::Final).empty());
}

// A job with a watch folder needs 120 s without activity before FirstPass answers it, so 119 s
// must leave it out.
TEST_F(FinishedJobs, AWatchedJobWaitsForTwoMinutesOfQuiet) {
  int64_t watched = add_job("A", "/w");
  add_file(watched, "/w/a.jpg", "done", "p");
  // The report reads the clock's second itself: a look that a new second
  // began in between may have seen 120 s of quiet, decides nothing and is
  // made again (a busy machine makes that likelier).
  bool decided = false;
  for (int look = 0; look < 5 && !decided; ++look) {
    const int64_t second = unix_now();
    sql("UPDATE jobs SET last_activity=" + std::to_string(second - 119));
    const auto ids = finished_ids(AnnounceReport::FirstPass);
    // The look only counts if the clock second did not change around the report; otherwise the
    // report may have measured 120 s.
    decided = unix_now() == second;
    if (decided) {
      EXPECT_TRUE(ids.empty());
    }
  }
  // A later second only adds to the quiet.
  sql("UPDATE jobs SET last_activity=strftime('%s','now') - 120");
  EXPECT_EQ(finished_ids(AnnounceReport::FirstPass), std::vector<int64_t>{watched});
  // The skip comes after the 120 s check, so that check runs even when no look at 119 s was
  // decided.
  if (!decided) GTEST_SKIP() << "a new second began during each of 5 looks at 119 s of quiet";
}

// in_gallery is 3, from the rows with a photo id (done, failed p2 and original_held). Final
// subtracts announced_count: 3 - 10 is clamped to 0. FirstPass subtracts notified_count: 3 - 1 =
// 2. new_originals is originals_sent 1 - announced_originals 0 = 1. failed counts /b and /c, and
// held counts original_held and storage_held. Unsupported and skipped rows land in none of the
// checked counts.
TEST_F(FinishedJobs, CountsAndTheirClamps) {
  int64_t job = add_job();
  add_file(job, "/a", "done", "p1");
  add_file(job, "/b", "failed", "p2");  // a failed original is in the gallery
  add_file(job, "/c", "failed");
  add_file(job, "/d", "unsupported");
  add_file(job, "/e", "original_held", "p3");
  add_file(job, "/f", "storage_held");
  add_file(job, "/g", "skipped");
  sql("UPDATE files SET original_sent=1 WHERE path='/a'");
  sql("UPDATE jobs SET announced_count=10, announced_originals=0, notified_count=1");
  auto final_report = *finished_jobs(*db, AnnounceReport::Final);
  ASSERT_EQ(final_report.size(), 1u);
  const auto& j = final_report[0];
  EXPECT_EQ(j.in_gallery, 3);
  EXPECT_EQ(j.new_in_gallery, 0);  // fewer than announced: never negative
  EXPECT_EQ(j.new_originals, 1);
  EXPECT_EQ(j.failed, 2);
  EXPECT_EQ(j.held, 2);
  EXPECT_EQ(j.originals_sent, 1);
  EXPECT_EQ(j.event_name, "Event");
  EXPECT_EQ((*finished_jobs(*db, AnnounceReport::FirstPass))[0].new_in_gallery, 2);
}

// A job with only cancelled rows is still answered, and its counts come back as zeros.
TEST_F(FinishedJobs, AJobOfCancelledRowsIsAnsweredWithNothingInIt) {
  int64_t job = add_job();
  add_file(job, "/a", "cancelled");
  auto jobs = *finished_jobs(*db, AnnounceReport::Final);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].in_gallery + jobs[0].failed + jobs[0].held + jobs[0].originals_sent, 0);
}

// Final stores announced_count from in_gallery (1) and announced_originals from the summary's
// originals_sent (4). finished_notified stays 0 because /b is pending when the store runs.
TEST_F(FinishedJobs, StoreAnnouncedSetsTheFlagOnlyWhenNothingIsPendingNow) {
  int64_t job = add_job();
  add_file(job, "/a", "done", "p");
  FinishedJobSummary summary = (*finished_jobs(*db, AnnounceReport::Final))[0];
  summary.originals_sent = 4;
  // Photos arrived between the read and the store.
  add_file(job, "/b", "original_waiting", "p2");
  ASSERT_TRUE(store_announced(*db, summary, AnnounceReport::Final).ok());
  EXPECT_EQ(count("SELECT finished_notified FROM jobs"), 0);
  EXPECT_EQ(count("SELECT announced_count FROM jobs"), 1);
  EXPECT_EQ(count("SELECT announced_originals FROM jobs"), 4);
  // The original_waiting row does not block a first pass, so notified is set and notified_count
  // becomes 1.
  ASSERT_TRUE(store_announced(*db, summary, AnnounceReport::FirstPass).ok());
  EXPECT_EQ(count("SELECT notified FROM jobs"), 1);
  EXPECT_EQ(count("SELECT notified_count FROM jobs"), 1);
  add_file(job, "/c", "queued");
  // The new queued row is pending at store time, so this store clears notified back to 0.
  ASSERT_TRUE(store_announced(*db, summary, AnnounceReport::FirstPass).ok());
  EXPECT_EQ(count("SELECT notified FROM jobs"), 0);
}

}  // namespace
}  // namespace quorilo
