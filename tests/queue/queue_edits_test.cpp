/*
 * Tests the edits a user makes to the queue: retrying failed or held rows, cancelling a job,
 * hiding finished jobs, and pausing or resuming. It checks the row and job columns each edit
 * rewrites, which account's jobs it may touch, and whether it wakes the worker.
 */
#include "queue/queue_edits.h"

#include <chrono>

#include "queue_fixture.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;

class QueueEdits : public test::QueueFixture {
 protected:
  // Polls the worker's wakeup with a zero timeout, so it reports whether an edit signalled the
  // worker without blocking.
  bool woken() { return worker->wakeup.wait_for(0ms); }
};

// Rows that already have a photo id go back to original_waiting, and the others go back to queued.
// In both cases error, attempts, busy_waits and not_before are cleared.
TEST_F(QueueEdits, RetryRequeuesOriginalsAsOriginalsAndPhotosAsPhotos) {
  bind("A");
  int64_t job = add_job();
  int64_t failed_original = add_file(job, "/a", "failed", "p", "bad", 5);
  int64_t held_original = add_file(job, "/b", "original_held", "p", "full");
  int64_t failed_photo = add_file(job, "/c", "failed", {}, "bad", 6, 999);
  int64_t held_photo = add_file(job, "/d", "storage_held", {}, "full");
  int64_t done = add_file(job, "/e", "done", "p");
  sql("UPDATE files SET busy_waits=20");
  sql("UPDATE jobs SET originals_full=1, notified=1, finished_notified=1, stopped_watch='/w'");
  ASSERT_TRUE(retry_failed(*db, *worker, job).ok());
  for (int64_t id : {failed_original, held_original}) {
    auto row = file(id);
    EXPECT_EQ(row.status, "original_waiting");
    EXPECT_EQ(row.error, std::nullopt);
    EXPECT_EQ(row.attempts + row.busy_waits + row.not_before, 0);
  }
  for (int64_t id : {failed_photo, held_photo}) {
    auto row = file(id);
    EXPECT_EQ(row.status, "queued");
    EXPECT_EQ(row.attempts + row.busy_waits + row.not_before, 0);
  }
  EXPECT_EQ(file(done).status, "done");
  // The retry moves stopped_watch back into watch_folder and clears the announcement and
  // originals_full flags.
  EXPECT_EQ(text("SELECT watch_folder FROM jobs"), "/w");
  EXPECT_EQ(text("SELECT stopped_watch FROM jobs"), std::nullopt);
  EXPECT_EQ(count("SELECT originals_full + notified + finished_notified FROM jobs"), 0);
  EXPECT_TRUE(woken());
}

// Account A is bound, so a retry of B's job leaves B's rows alone and gives it no watch back.
TEST_F(QueueEdits, RetryIsScopedToTheBoundAccount) {
  bind("A");
  int64_t mine = add_job();
  int64_t mine2 = add_job();
  int64_t theirs = add_job("B");
  int64_t a = add_file(mine, "/a", "failed");
  int64_t a2 = add_file(mine2, "/a2", "failed");
  int64_t b = add_file(theirs, "/b", "failed");
  add_file(theirs, "/b2", "queued");
  sql("UPDATE jobs SET notified=1, stopped_watch='/w'");

  ASSERT_TRUE(retry_failed(*db, *worker, theirs).ok());
  EXPECT_EQ(file(b).status, "failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE watch_folder IS NOT NULL"), 0);
  // The announcement reset spans every account's jobs with active rows.
  EXPECT_EQ(count("SELECT notified FROM jobs WHERE id=" + std::to_string(theirs)), 0);

  // A retry of one job touches only that job, so mine2's row stays failed.
  ASSERT_TRUE(retry_failed(*db, *worker, mine).ok());
  EXPECT_EQ(file(a).status, "queued");
  EXPECT_EQ(file(a2).status, "failed");

  // Without a job id, the retry covers every job of the bound account: both A jobs get their watch
  // back, and B's row stays failed.
  ASSERT_TRUE(retry_failed(*db, *worker, std::nullopt).ok());
  EXPECT_EQ(file(a2).status, "queued");
  EXPECT_EQ(file(b).status, "failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE watch_folder IS NOT NULL"), 2);

  ASSERT_TRUE(bind_account(*db, std::nullopt).ok());
  sql("UPDATE files SET status='failed' WHERE id=" + std::to_string(a));
  // With no account bound, a retry of all jobs changes nothing.
  ASSERT_TRUE(retry_failed(*db, *worker, std::nullopt).ok());
  EXPECT_EQ(file(a).status, "failed");
  EXPECT_TRUE(woken());
}

// No account is bound here, and cancel_job still acts on the job. Queued and sending rows become
// cancelled. An original_held row becomes done with an explanatory error. Done and failed rows
// keep their state.
TEST_F(QueueEdits, CancelEndsWhatIsLeftAndTheWatchForGood) {
  int64_t job = add_job("Z", "/w");
  int64_t queued = add_file(job, "/a");
  int64_t sending = add_file(job, "/b", "sending");
  int64_t held = add_file(job, "/c", "original_held", "p", "full");
  int64_t done = add_file(job, "/d", "done", "p");
  int64_t failed = add_file(job, "/e", "failed");
  ASSERT_TRUE(cancel_job(*db, job).ok());
  EXPECT_EQ(file(queued).status, "cancelled");
  EXPECT_EQ(file(sending).status, "cancelled");
  EXPECT_EQ(file(held).status, "done");
  EXPECT_EQ(file(held).error, "Original not sent (upload stopped)");
  EXPECT_EQ(file(done).error, std::nullopt);
  EXPECT_EQ(file(failed).status, "failed");
  // The watch folder is cleared without being saved to stopped_watch, and cancelling does not wake
  // the worker.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE watch_folder IS NULL AND stopped_watch IS NULL"), 1);
  EXPECT_FALSE(woken());
  // A job stopped by the user gets no watch back from a retry.
  bind("Z");
  ASSERT_TRUE(retry_failed(*db, *worker, job).ok());
  EXPECT_EQ(text("SELECT watch_folder FROM jobs"), std::nullopt);
}

// Only jobs whose rows are all done or cancelled, or that have no rows, are hidden. A failed, held
// or waiting row, an active watch, or another account's job keeps the job visible.
TEST_F(QueueEdits, ClearFinishedHidesOnlyJobsWithNothingLeft) {
  bind("A");
  auto job_with = [&](const char* status, std::optional<std::string> watch = std::nullopt) {
    int64_t job = add_job("A", watch);
    if (status) add_file(job, "/p", status);
    return job;
  };
  int64_t finished = job_with("done");
  int64_t cancelled = job_with("cancelled");
  int64_t empty = job_with(nullptr);
  int64_t failed = job_with("failed");
  int64_t held = job_with("storage_held");
  int64_t waiting = job_with("original_waiting");
  int64_t watched = job_with("done", "/w");
  int64_t other = add_job("B");
  ASSERT_TRUE(clear_finished(*db).ok());
  auto hidden = [&](int64_t job) { return count("SELECT hidden FROM jobs WHERE id=" + std::to_string(job)); };
  for (int64_t job : {finished, cancelled, empty}) EXPECT_EQ(hidden(job), 1) << job;
  for (int64_t job : {failed, held, waiting, watched, other}) EXPECT_EQ(hidden(job), 0) << job;
}

// The waiting rows belong to B and A while no account is bound. Pausing sets the flag and the pref
// to "1" but neither wakes the worker nor touches not_before.
TEST_F(QueueEdits, ResumingCutsEveryWaitShortAndWakes) {
  int64_t waiting = add_file(add_job("B"), "/a", "queued", {}, "r", 5, 9'999'999'999);
  int64_t original = add_file(add_job("A"), "/b", "original_waiting", "p", {}, 1, 9'999'999'999);
  ASSERT_TRUE(set_paused(*db, *worker, true).ok());
  EXPECT_TRUE(worker->paused);
  EXPECT_EQ(get_pref(*db, pref::kPaused), "1");
  EXPECT_FALSE(woken());
  EXPECT_EQ(file(waiting).not_before, 9'999'999'999);
  ASSERT_TRUE(set_paused(*db, *worker, false).ok());
  EXPECT_FALSE(worker->paused);
  EXPECT_EQ(get_pref(*db, pref::kPaused), "0");
  // Resuming zeroes not_before for rows of every account, keeps attempts, and wakes the worker.
  EXPECT_EQ(file(waiting).not_before, 0);
  EXPECT_EQ(file(waiting).attempts, 5);
  EXPECT_EQ(file(original).not_before, 0);
  EXPECT_TRUE(woken());
}

TEST_F(QueueEdits, APauseWhoseSettingFailsStillSetsTheFlag) {
  // The temporary trigger makes every prefs insert abort with "disk full".
  sql("CREATE TEMP TRIGGER no_prefs BEFORE INSERT ON main.prefs BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto paused = set_paused(*db, *worker, true);
  ASSERT_FALSE(paused.ok());
  EXPECT_EQ(paused.error().message(), "disk full");
  // The in-memory pause flag is set even though saving the pref failed.
  EXPECT_TRUE(worker->paused);
}

}  // namespace
}  // namespace quorilo
