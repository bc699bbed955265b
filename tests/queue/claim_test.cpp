/*
 * Checks the claiming of uploads. next_upload_candidate reads the next file in a given status for
 * the bound account once its wait time has come, and mark_claimed moves that row to an in-flight
 * status. The fixture's claim helper runs both under one lock, trying queued first passes before
 * waiting originals, as the scheduler does. Other tests check that a mark fails once the row has
 * left the status it was read in, that the wait time gate is inclusive, that only the bound
 * account's rows are claimed, and that pending counts and mistyped columns behave as expected.
 */
#include "queue/claim.h"

#include "queue_fixture.h"

namespace quorilo {
namespace {

class Claim : public test::QueueFixture {
 protected:
  // The claim as the scheduler runs it: first passes, then originals, then the mark.
  std::optional<UploadCandidate> claim(int64_t now) {
    auto conn = db->lock();
    // The read and the mark use the same locked connection, so nothing else using this handle can
    // change the row between them.
    auto next = next_upload_candidate(conn, now, FileStatus::Queued);
    EXPECT_TRUE(next.ok());
    FileStatus in_flight = FileStatus::Sending;
    if (!*next) {
      next = next_upload_candidate(conn, now, FileStatus::OriginalWaiting);
      in_flight = FileStatus::OriginalSending;
    }
    if (*next) {
      auto marked = mark_claimed(conn, (*next)->id, in_flight);
      // The mark must both succeed and report true; false would mean the row had left the status
      // it was read in.
      EXPECT_TRUE(marked.ok() && *marked);
    }
    return *next;
  }
};

TEST_F(Claim, FirstPassesGoFirstThenLowestJobThenLowestFile) {
  bind("A");
  int64_t job2 = add_job();
  int64_t job3 = add_job();
  int64_t job4 = add_job();
  // Expected order: both queued files of job3 by file id, then job4's, and the original last
  // although its job is lowest, because first passes always go before originals.
  int64_t original = add_file(job2, "/p/o.jpg", "original_waiting", "ph1");
  int64_t late = add_file(job4, "/p/d.jpg");
  int64_t first = add_file(job3, "/p/b.jpg");
  int64_t second = add_file(job3, "/p/c.jpg");
  std::vector<int64_t> order;
  while (auto c = claim(100)) order.push_back(c->id);
  EXPECT_EQ(order, (std::vector<int64_t>{first, second, late, original}));
  EXPECT_EQ(file(original).status, "original_sending");
  EXPECT_EQ(file(first).status, "sending");
}

// Another copy of the program on the same queue moves the row between the
// read and the mark: the mark leaves the row as that program put it.
TEST_F(Claim, TheMarkHoldsOnlyForTheStatusTheRowWasReadIn) {
  bind("A");
  int64_t photo = add_file(add_job(), "/p/a.jpg");
  int64_t original = add_file(add_job(), "/p/o.jpg", "original_waiting", "ph1");
  struct Case {
    int64_t id;
    FileStatus in_flight;
    const char* moved_to;
  } cases[] = {{photo, FileStatus::Sending, "sending"},
               {photo, FileStatus::Sending, "done"},
               {original, FileStatus::OriginalSending, "original_sending"},
               {original, FileStatus::OriginalSending, "failed"}};
  for (const auto& c : cases) {
    // Even a move to the very in-flight status, "sending", makes the mark report false and leaves
    // the status as set.
    sql("UPDATE files SET status='" + std::string(c.moved_to) + "' WHERE id=" + std::to_string(c.id));
    Result<bool> marked = [&] {
      auto conn = db->lock();
      return mark_claimed(conn, c.id, c.in_flight);
    }();
    ASSERT_TRUE(marked.ok());
    EXPECT_FALSE(*marked) << c.moved_to;
    EXPECT_EQ(file(c.id).status, c.moved_to);
  }
}

TEST_F(Claim, WaitTimeGateIsInclusive) {
  bind("A");
  // The last argument sets the row's wait time to 101: a claim at 100 finds nothing, one at 101
  // takes it.
  int64_t id = add_file(add_job(), "/p/a.jpg", "queued", std::nullopt, std::nullopt, 0, 101);
  EXPECT_FALSE(claim(100));
  EXPECT_EQ(claim(101)->id, id);
}

TEST_F(Claim, OnlyTheBoundAccountsRowsAreClaimed) {
  add_file(add_job("B"), "/p/b.jpg");
  add_file(add_job(std::nullopt), "/p/none.jpg");
  EXPECT_FALSE(claim(100));  // nothing bound
  int64_t mine = add_file(add_job("A"), "/p/a.jpg");
  EXPECT_FALSE(claim(100));
  // Writing "me" directly binds A without adopting the account-less job, so only A's row can be
  // claimed, and then nothing.
  sql("INSERT INTO me (id) VALUES ('A')");  // bound without adopting the account-less job
  EXPECT_EQ(claim(100)->id, mine);
  EXPECT_FALSE(claim(100));
}

TEST_F(Claim, CandidateCarriesItsJobAndTheMarkChangesOnlyTheStatus) {
  bind("A");
  int64_t job = add_job();
  // The update has no WHERE, but this test has only the one job.
  sql("UPDATE jobs SET sub_event_id='s1', visibility='restricted', audience='m1,m2', last_activity=7");
  int64_t id = add_file(job, "/p/a.jpg", "original_waiting", "ph", "earlier trouble", 3, 0);
  auto c = claim(100);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->job_id, job);
  EXPECT_EQ(c->event_id, "ev");
  EXPECT_EQ(c->path, "/p/a.jpg");
  EXPECT_EQ(c->quality, "hd");
  EXPECT_EQ(c->attempts, 3);
  EXPECT_EQ(c->photo_id, "ph");
  EXPECT_EQ(c->sub_event_id, "s1");
  EXPECT_EQ(c->visibility, "restricted");
  EXPECT_EQ(c->audience, "m1,m2");
  auto row = file(id);
  EXPECT_EQ(row.status, "original_sending");
  EXPECT_EQ(row.attempts, 3);
  EXPECT_EQ(row.error, "earlier trouble");
  // last_activity keeps the value set before the claim, so the mark did not touch the job.
  EXPECT_EQ(count("SELECT last_activity FROM jobs"), 7);
}

TEST_F(Claim, PendingCountsCountInFlightButNotHeldOrFailed) {
  bind("A");
  int64_t job = add_job();
  for (const char* status : {"queued", "sending", "original_waiting", "original_sending", "original_held",
                             "storage_held", "failed", "done", "cancelled"})
    add_file(job, std::string("/p/") + status, status);
  add_file(add_job("B"), "/p/other", "queued");
  // Four pending are queued, sending, original_waiting and original_sending; held, failed, done
  // and cancelled rows, and B's queued row, are left out.
  EXPECT_EQ(*count_pending_files(*db), 4);
  EXPECT_EQ(*count_waiting_files(*db), 2);
  ASSERT_TRUE(bind_account(*db, std::nullopt).ok());
  // Unbinding drops both counts to 0, since they only cover the bound account.
  EXPECT_EQ(*count_pending_files(*db), 0);
  EXPECT_EQ(*count_waiting_files(*db), 0);
}

TEST_F(Claim, AColumnOfTheWrongTypeIsAnError) {
  bind("A");
  int64_t job = add_job();
  // X'4142' stores the path as a blob, so reading it as text is expected to fail rather than
  // convert.
  sql("INSERT INTO files (job_id, path) VALUES (" + std::to_string(job) + ", X'4142')");
  auto conn = db->lock();
  EXPECT_FALSE(next_upload_candidate(conn, 100, FileStatus::Queued).ok());
}

}  // namespace
}  // namespace quorilo
