/*
 * Finds and claims the next row to upload, and counts the rows still to go. A pass reads one
 * candidate with next_upload_candidate. mark_claimed then moves that row in flight only if its
 * status is still the one read, so a second claimer changes nothing. put_back_rows_in_flight
 * returns rows in flight to waiting. The counts take the queue's lock themselves, and the other
 * functions run on a connection the caller holds.
 */
#include "queue/claim.h"

#include "queue/account.h"
#include "queue/row_reader.h"
#include "queue/statement.h"

namespace quorilo {

Result<std::optional<UploadCandidate>> next_upload_candidate(sqlite3* db, int64_t now, FileStatus status) {
  // Built once, as every part of the text is a constant.
  static const std::string sql = std::string(
      "SELECT f.id, f.job_id, j.event_id, f.path, j.quality, f.attempts, f.photo_id, "
      "j.sub_event_id, j.visibility, j.audience "
      "FROM files f JOIN jobs j ON j.id = f.job_id "
      "WHERE f.status = ?2 AND f.not_before <= ?1 AND ") + scope::kJobsAliased +
      " ORDER BY f.job_id, f.id LIMIT 1";
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.error();
  // ?1 is the time now and ?2 the status text; a row whose not_before is later is not picked yet.
  stmt->bind_all(now, status_text(status));
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return std::optional<UploadCandidate>();
  RowReader r(*stmt);
  UploadCandidate c;
  c.id = r.integer(0);
  c.job_id = r.integer(1);
  c.event_id = r.text(2);
  c.path = r.text(3);
  c.quality = r.text(4);
  c.attempts = r.integer(5);
  c.photo_id = r.optional_text(6);
  c.sub_event_id = r.optional_text(7);
  c.visibility = r.optional_text(8);
  c.audience = r.optional_text(9);
  return r.finish(std::optional<UploadCandidate>(std::move(c)));
}

Result<bool> mark_claimed(sqlite3* db, int64_t file_id, FileStatus in_flight) {
  // Any in-flight status other than OriginalSending is claimed from Queued.
  const FileStatus claimable =
      in_flight == FileStatus::OriginalSending ? FileStatus::OriginalWaiting : FileStatus::Queued;
  auto changed = execute(db, "UPDATE files SET status=?2 WHERE id=?1 AND status=?3", file_id, status_text(in_flight),
                         status_text(claimable));
  if (!changed) return changed.error();
  // Zero rows changed means the row had already left the claimable status.
  return *changed == 1;
}

Result<int64_t> put_back_rows_in_flight(sqlite3* db) {
  int64_t changed = 0;
  // Both repairs always run, and their counts add up: 2 sending and 1 original_sending rows answer
  // 3.
  for (const char* repair : {"UPDATE files SET status='queued' WHERE status='sending'",
                             "UPDATE files SET status='original_waiting' WHERE status='original_sending'"}) {
    auto r = execute(db, repair);
    if (!r) return r.error();
    changed += *r;
  }
  return changed;
}

namespace {
Result<int64_t> count_files_in(QueueDb& db, const char* statuses) {
  // Only status lists from file_status.h are passed in, so the text spliced here is constant.
  std::string sql = std::string("SELECT COUNT(*) FROM files WHERE status IN ") + statuses + " AND " + scope::kFiles;
  auto conn = db.lock();
  auto count = query_int64(conn, sql);
  if (!count) return count.error();
  return count->value_or(0);
}
}  // namespace

Result<int64_t> count_pending_files(QueueDb& db) { return count_files_in(db, sql::kActiveStatuses); }

Result<int64_t> count_waiting_files(QueueDb& db) { return count_files_in(db, sql::kFirstPassStatuses); }

}  // namespace quorilo
