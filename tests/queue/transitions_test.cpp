/*
 * Tests how the upload queue moves a file row between states: back-off, missing files and drives,
 * read errors, busy answers, postponing, finishing, cancelling and stopping jobs, and holding rows
 * for storage or originals. Each test claims rows through the fixture's database, calls one
 * transition with a fixed clock, then reads the row back to check status, attempts, error and
 * not_before. A row with a photo id is in its original pass, and most transitions treat it
 * differently from a first pass. The file also tests split_audience, which turns a comma list into
 * trimmed member ids.
 */
#include "queue/transitions.h"

#include <cerrno>

#include "platform/file_errors.h"
#include "queue/audience.h"
#include "queue/queue_edits.h"
#include "queue_fixture.h"

namespace quorilo {
namespace {

// A fixed clock makes every not_before exact: expected values are kNow plus the wait.
constexpr int64_t kNow = 1'000'000;

class Transitions : public test::QueueFixture {
 protected:
  // Every test starts with one job, created when the fixture is built.
  int64_t job = add_job();

  // A row claimed for its first pass (or its original pass, with a photo id).
  UploadCandidate claimed(const std::string& path, int64_t attempts = 0,
                          std::optional<std::string> photo_id = std::nullopt) {
    // The candidate mirrors the row it inserts, including attempts, because some transitions read
    // the candidate rather than the row.
    UploadCandidate c;
    c.job_id = job;
    c.path = path;
    c.attempts = attempts;
    c.photo_id = photo_id;
    // A photo id marks an original pass, so the row starts as "original_sending"; otherwise it
    // starts as "sending".
    c.id = add_file(job, path, photo_id ? "original_sending" : "sending", photo_id, std::nullopt, attempts);
    return c;
  }
};

TEST_F(Transitions, BackOffWaitsDoubleThenFailTheSixthAttempt) {
  struct Case {
    int64_t attempts;
    std::string status;
    int64_t wait;
  } cases[] = {{0, "queued", 15}, {1, "queued", 30}, {3, "queued", 120},
               {4, "queued", 240}, {5, "failed", 0}, {9, "failed", 0}};
  for (const auto& c : cases) {
    auto candidate = claimed("/p/" + std::to_string(c.attempts) + ".jpg", c.attempts);
    ASSERT_TRUE(back_off_file(*db, candidate, "Server trouble", kNow).ok());
    auto row = file(candidate.id);
    EXPECT_EQ(row.status, c.status) << c.attempts;
    // The count goes up even when the row fails.
    EXPECT_EQ(row.attempts, c.attempts + 1);
    EXPECT_EQ(row.error, "Server trouble");
    if (c.wait) {
      EXPECT_EQ(row.not_before, kNow + c.wait) << c.attempts;
    }
  }
  // An original pass goes back to waiting for its original.
  auto original = claimed("/p/o.jpg", 0, "ph");
  ASSERT_TRUE(back_off_file(*db, original, "x", kNow).ok());
  EXPECT_EQ(file(original.id).status, "original_waiting");
}

TEST_F(Transitions, AttemptsComeFromTheClaimNotFromTheRow) {
  auto candidate = claimed("/p/a.jpg", 2);
  // The row says 40, yet the result is 2 + 1 = 3 and still queued, so the count and the cutoff
  // come only from the candidate.
  sql("UPDATE files SET attempts=40");
  ASSERT_TRUE(back_off_file(*db, candidate, "r", kNow).ok());
  EXPECT_EQ(file(candidate.id).attempts, 3);
  EXPECT_EQ(file(candidate.id).status, "queued");
}

TEST_F(Transitions, MissingFileInAnExistingFolderFailsAtOnce) {
  // The folder exists and only the file is gone, so the row fails at once, its error uses the noun
  // passed in, and its photo id is kept.
  auto candidate = claimed((dir.path() / "gone.jpg").string(), 0, "ph");
  handle_missing_file(*db, candidate, "original", kNow);
  auto row = file(candidate.id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.error, "The original is no longer there (moved or deleted)");
  EXPECT_EQ(row.photo_id, "ph");
}

TEST_F(Transitions, MissingDriveWaitsAMinuteAndFailsAtTheTenthAttempt) {
  // The card folder was never created, so the whole drive counts as absent: the row waits 60
  // seconds and its attempts go from 8 to 9.
  const std::string on_card = (dir.path() / "card" / "DCIM" / "a.jpg").string();
  auto waiting = claimed(on_card, 8);
  handle_missing_file(*db, waiting, "file", kNow);
  auto row = file(waiting.id);
  EXPECT_EQ(row.status, "queued");
  EXPECT_EQ(row.attempts, 9);
  EXPECT_EQ(row.not_before, kNow + 60);
  EXPECT_EQ(row.error, "Waiting for the card or drive with this photo to be connected again");

  // At 9 attempts the next miss makes 10, and the row fails with a message that asks the user to
  // reconnect.
  auto last = claimed(on_card + "2", 9);
  handle_missing_file(*db, last, "file", kNow);
  row = file(last.id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.attempts, 10);
  EXPECT_EQ(row.error,
            "The card or drive with this photo isn't connected. Connect it and click Retry (if it comes back as a "
            "different drive letter, add the folder again).");
}

TEST_F(Transitions, ReadErrorsBackOffWithTheBusySentenceOrLookForTheFile) {
  auto busy = claimed((dir.path() / "busy.jpg").string());
  // A busy error backs off like a first failure, 15 seconds, but with its own sentence.
  retry_after_read_error(*db, busy, "file", os_error(EBUSY), kNow);
  EXPECT_EQ(file(busy.id).status, "queued");
  EXPECT_EQ(file(busy.id).not_before, kNow + 15);
  EXPECT_EQ(file(busy.id).error,
            "Another program has the file open (still being copied, or being checked); trying again shortly");

  auto gone = claimed((dir.path() / "gone.jpg").string());
  // A not-found error is handed to the missing-file check, and the folder exists, so the "no
  // longer there" message uses the "file" noun.
  retry_after_read_error(*db, gone, "file", os_error(ENOENT), kNow);
  EXPECT_EQ(file(gone.id).error, "The file is no longer there (moved or deleted)");
}

TEST_F(Transitions, BusyAnswersFailTheRowAtTheTwentiethWithoutCountingAttempts) {
  auto candidate = claimed("/p/a.jpg", 2);
  // Busy waits run apart from attempts: 18 becomes 19, attempts stay at 2, and the row waits 30
  // seconds.
  sql("UPDATE files SET busy_waits=18");
  ASSERT_TRUE(note_server_busy(*db, candidate, "Busy now", kNow).ok());
  auto row = file(candidate.id);
  EXPECT_EQ(row.status, "queued");
  EXPECT_EQ(row.busy_waits, 19);
  EXPECT_EQ(row.attempts, 2);
  EXPECT_EQ(row.error, "Busy now");
  EXPECT_EQ(row.not_before, kNow + 30);

  // The first call left the row queued, so it is set back to "sending" to stand as claimed again;
  // the count then reaches 20 and the row fails.
  sql("UPDATE files SET status='sending'");
  ASSERT_TRUE(note_server_busy(*db, candidate, "Busy now", kNow).ok());
  row = file(candidate.id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.busy_waits, 20);
  EXPECT_EQ(row.error, "Quorilo kept answering busy for this photo. Click Retry to try again.");
  // A later finish leaves the busy count alone.
  sql("UPDATE files SET status='sending'");
  // Finishing does not reset busy_waits.
  ASSERT_TRUE(finish_file(*db, candidate.id, FileStatus::Done, "ph", std::nullopt).ok());
  EXPECT_EQ(file(candidate.id).busy_waits, 20);
}

// Neither counts an attempt or changes the pass; only a row whose sign-in
// ended is claimable at once, by its account's next sign-in.
TEST_F(Transitions, PostponeAndReturnToItsAccountCountNoAttemptAndKeepThePass) {
  struct Case {
    const char* path;
    Status (*send_back)(QueueDb&, const UploadCandidate&, const std::string&, int64_t);
    int64_t not_before;
  };
  // Both functions share one signature, so a pointer to each runs the same checks: postpone waits
  // 30 seconds, while returning to the account sets not_before to now.
  for (const Case& c : {Case{"/p/o.jpg", postpone_file, kNow + 30}, Case{"/p/r.jpg", return_to_its_account, kNow}}) {
    SCOPED_TRACE(c.path);
    auto original = claimed(c.path, 3, "ph");
    ASSERT_TRUE(c.send_back(*db, original, "No connection", kNow).ok());
    auto row = file(original.id);
    EXPECT_EQ(row.status, "original_waiting");
    EXPECT_EQ(row.attempts, 3);
    EXPECT_EQ(row.error, "No connection");
    EXPECT_EQ(row.not_before, c.not_before);
  }
}

TEST_F(Transitions, LateOutcomesAfterACancel) {
  auto failed_late = claimed("/p/a.jpg");
  auto done_late = claimed("/p/b.jpg");
  auto original_late = claimed("/p/c.jpg");
  // After the cancel, each late outcome below is checked for what it leaves behind.
  ASSERT_TRUE(cancel_job(*db, job).ok());

  // A late failure or back-off leaves the row "cancelled".
  ASSERT_TRUE(finish_file(*db, failed_late.id, FileStatus::Failed, std::nullopt, "bad").ok());
  EXPECT_EQ(file(failed_late.id).status, "cancelled");
  ASSERT_TRUE(back_off_file(*db, failed_late, "r", kNow).ok());
  EXPECT_EQ(file(failed_late.id).status, "cancelled");

  // A late success is still recorded as done, with its photo id.
  ASSERT_TRUE(finish_file(*db, done_late.id, FileStatus::Done, "ph-b", std::nullopt).ok());
  EXPECT_EQ(file(done_late.id).status, "done");
  EXPECT_EQ(file(done_late.id).photo_id, "ph-b");

  // A photo that arrives after the cancel is done, but no original will follow, so the error says
  // so.
  ASSERT_TRUE(await_original(*db, original_late.id, "ph-c").ok());
  auto row = file(original_late.id);
  EXPECT_EQ(row.status, "done");
  EXPECT_EQ(row.photo_id, "ph-c");
  EXPECT_EQ(row.error, "Original not sent (upload stopped)");
}

TEST_F(Transitions, LateOutcomesAfterAStop) {
  sql("UPDATE jobs SET watch_folder='/w'");
  auto photo = claimed("/p/a.jpg");
  auto original = claimed("/p/b.jpg", 0, "ph-b");
  int64_t held = add_file(job, "/p/c.jpg", "original_held", "ph-c");
  int64_t done = add_file(job, "/p/d.jpg", "done", "ph-d");
  int64_t storage = add_file(job, "/p/e.jpg", "storage_held");
  // Three rows change: the claimed photo, the claimed original and the held original. Done and
  // storage-held rows are left alone.
  EXPECT_EQ(*stop_job(*db, job, "Event closed"), 3);
  EXPECT_EQ(file(photo.id).error, "Event closed");
  // Original-pass rows get the reason with a prefix; first-pass rows get it as it is.
  EXPECT_EQ(file(original.id).error, "Original not sent: Event closed");
  EXPECT_EQ(file(held).status, "failed");
  EXPECT_EQ(file(done).status, "done");
  EXPECT_EQ(file(storage).status, "storage_held");
  // Stopping moves the watch folder into stopped_watch and clears it.
  EXPECT_EQ(text("SELECT stopped_watch FROM jobs"), "/w");
  EXPECT_EQ(text("SELECT watch_folder FROM jobs"), std::nullopt);
  // A second stop changes nothing and returns 0, so stopped_watch is not overwritten with null.
  EXPECT_EQ(*stop_job(*db, job, "Event closed"), 0);
  EXPECT_EQ(text("SELECT stopped_watch FROM jobs"), "/w");

  // The photo reached the service anyway: it now counts as a failed original.
  ASSERT_TRUE(await_original(*db, photo.id, "ph-a").ok());
  auto row = file(photo.id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.photo_id, "ph-a");
  EXPECT_EQ(row.error, "Original not sent: Event closed");
  // An original sent meanwhile ends done all the same.
  ASSERT_TRUE(mark_original_sent(*db, original.id).ok());
  EXPECT_EQ(file(original.id).status, "done");
  EXPECT_EQ(file(original.id).original_sent, 1);
  EXPECT_EQ(file(original.id).error, std::nullopt);
}

TEST_F(Transitions, AwaitOriginalJoinsHeldOriginals) {
  auto waiting = claimed("/p/a.jpg");
  ASSERT_TRUE(await_original(*db, waiting.id, "ph-a").ok());
  EXPECT_EQ(file(waiting.id).status, "original_waiting");
  EXPECT_EQ(file(waiting.id).error, std::nullopt);
  // last_activity on the job becomes positive, so waiting for an original counts as activity.
  EXPECT_GT(count("SELECT last_activity FROM jobs"), 0);

  // With the job's full mark set, the row is held, not left waiting.
  sql("UPDATE jobs SET originals_full=1");
  auto full = claimed("/p/b.jpg");
  ASSERT_TRUE(await_original(*db, full.id, "ph-b").ok());
  EXPECT_EQ(file(full.id).status, "original_held");
  EXPECT_EQ(file(full.id).error, "Photo storage is full");

  // The held row now carries a more specific message and the mark is cleared. A new row still
  // joins the held ones, copying that message, and its attempts reset from 2 to 0.
  sql("UPDATE files SET error='Original storage is full: 0 GB left' WHERE id=" + std::to_string(full.id));
  sql("UPDATE jobs SET originals_full=0");
  auto joins = claimed("/p/c.jpg", 2);
  ASSERT_TRUE(await_original(*db, joins.id, "ph-c").ok());
  auto row = file(joins.id);
  EXPECT_EQ(row.status, "original_held");
  EXPECT_EQ(row.error, "Original storage is full: 0 GB left");
  EXPECT_EQ(row.attempts, 0);
}

TEST_F(Transitions, HoldOriginalsCountsTheJobMarkOnce) {
  // With true the job mark is set, and the call counts 1 only when it changes; the second call
  // finds it set and returns 0.
  EXPECT_EQ(*hold_originals(*db, job, "full", true), 1);
  EXPECT_EQ(*hold_originals(*db, job, "full", true), 0);
  EXPECT_TRUE(job_originals_full(*db, job));
  // An unknown job id reads as not full.
  EXPECT_FALSE(job_originals_full(*db, job + 100));
  int64_t a = add_file(job, "/p/a.jpg", "original_waiting", "p1");
  add_file(job, "/p/b.jpg", "original_sending", "p2");
  // With false the call moves original-pass rows, both waiting and sending, to "original_held" and
  // returns how many it moved.
  EXPECT_EQ(*hold_originals(*db, job, "full", false), 2);
  EXPECT_EQ(file(a).status, "original_held");
}

TEST_F(Transitions, StorageHoldsOnlyAFirstPass) {
  auto photo = claimed("/p/a.jpg");
  auto original = claimed("/p/b.jpg", 0, "ph");
  ASSERT_TRUE(hold_for_storage(*db, photo.id, "Photo storage is full").ok());
  // On an original-pass row the hold succeeds but leaves the row as it is.
  ASSERT_TRUE(hold_for_storage(*db, original.id, "Photo storage is full").ok());
  EXPECT_EQ(file(photo.id).status, "storage_held");
  EXPECT_EQ(file(original.id).status, "original_sending");
}

TEST_F(Transitions, FinishKeepsTheStoredPhotoIdAndTouchesOnlyAFirstPassJob) {
  auto original = claimed("/p/o.jpg", 4, "ph");
  // With no photo id given, the stored id is kept, attempts reset to 0, and job activity stays
  // untouched for an original pass.
  ASSERT_TRUE(finish_file(*db, original.id, FileStatus::Skipped, std::nullopt, "Already there").ok());
  auto row = file(original.id);
  EXPECT_EQ(row.status, "skipped");
  EXPECT_EQ(row.photo_id, "ph");
  EXPECT_EQ(row.attempts, 0);
  EXPECT_EQ(count("SELECT last_activity FROM jobs"), 0);
  auto photo = claimed("/p/a.jpg");
  // Finishing a first pass does update the job's last_activity.
  ASSERT_TRUE(finish_file(*db, photo.id, FileStatus::Done, "ph-a", std::nullopt).ok());
  EXPECT_GT(count("SELECT last_activity FROM jobs"), 0);
}

TEST(SplitAudience, TrimsAndDropsEmptyPieces) {
  // Pieces are split on commas, trimmed, and dropped when empty; the visibility passes through
  // unchanged.
  auto audience = split_audience(std::string("restricted"), std::string("a, b,,c \t, "));
  EXPECT_EQ(audience.member_ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(audience.visibility, "restricted");
  EXPECT_TRUE(split_audience(std::string(""), std::string("")).member_ids.empty());
  // A missing visibility stays missing, and an empty member list gives no ids.
  EXPECT_EQ(split_audience(std::string(""), std::nullopt).visibility, std::nullopt);
  // Trimming also removes no-break and ideographic spaces, not only ASCII white space.
  EXPECT_EQ(split_audience(std::nullopt, std::string("\u00a0x\u3000")).member_ids, std::vector<std::string>{"x"});
  // The same white space as the sub-event names: vertical tab and NEL too.
  EXPECT_EQ(split_audience(std::nullopt, std::string("\v\u0085y\u0085, z\v")).member_ids,
            (std::vector<std::string>{"y", "z"}));
}

}  // namespace
}  // namespace quorilo
