/*
 * Applies the user's edits to the queue tables. Each public function takes the database lock once
 * for all its statements. run_in_order executes a fixed list with ?1 bound, and retry_failed and
 * set_paused wake the worker's scheduler only after the lock is released.
 */
#include "queue/queue_edits.h"

#include "queue/account.h"
#include "queue/file_status.h"
#include "queue/statement.h"

namespace quorilo {

namespace {

// Runs the statements in order with ?1 = the job id (NULL when absent); the
// first failure ends the run and what already ran stays applied.
template <size_t N>
Status run_in_order(sqlite3* db, const std::string (&statements)[N], const std::optional<int64_t>& job_id) {
  // Each statement is prepared afresh and bound at index 1, so every statement in a list has to
  // name ?1.
  for (const auto& sql : statements) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return stmt.error();
    if (job_id)
      stmt->bind(1, *job_id);
    else
      stmt->bind(1, std::nullopt);
    if (auto ran = stmt->run(); !ran) return ran.error();
  }
  return {};
}

}  // namespace

Status set_paused(QueueDb& db, WorkerShared& worker, bool paused) {
  worker.paused.exchange(paused);
  // Pausing ends here, as does a failed store; only a stored resume goes on to clear waits and
  // notify.
  if (auto stored = set_pref(db, pref::kPaused, paused ? "1" : "0"); !stored || paused) return stored;
  if (auto woken = wake_waiting_files(db); !woken) return woken;
  worker.wakeup.notify_one();
  return {};
}

Status wake_waiting_files(QueueDb& db) {
  auto conn = db.lock();
  auto changed = execute(conn, "UPDATE files SET not_before=0 WHERE status IN ('queued','original_waiting')");
  if (!changed) return changed.error();
  return {};
}

Status retry_failed(QueueDb& db, WorkerShared& worker, std::optional<int64_t> job_id) {
  // With no job id, "?1 IS NULL" holds and only the account restricts.
  const std::string files_scope = std::string(job_id ? "AND job_id=?1 AND " : "AND ?1 IS NULL AND ") + scope::kFiles;
  const std::string jobs_scope = std::string(job_id ? "id=?1 AND " : "?1 IS NULL AND ") + scope::kJobs;
  // The third statement restores a watch only when stopped_watch holds a folder; otherwise
  // COALESCE keeps the current watch_folder.
  const std::string statements[] = {
      // Originals first, so a failed original is never sent again as a new photo.
      "UPDATE files SET status='original_waiting', attempts=0, busy_waits=0, not_before=0, error=NULL "
      "WHERE (status='original_held' OR (status='failed' AND photo_id IS NOT NULL)) " + files_scope,
      "UPDATE files SET status='queued', attempts=0, busy_waits=0, not_before=0, error=NULL "
      "WHERE status IN ('failed','storage_held') " + files_scope,
      "UPDATE jobs SET originals_full=0, watch_folder=COALESCE(stopped_watch, watch_folder), stopped_watch=NULL "
      "WHERE " + jobs_scope,
  };
  // Every job with active rows again is due for its announcements, whatever its account.
  const std::string announcements = std::string("UPDATE jobs SET notified=0, finished_notified=0 WHERE id IN "
                                                "(SELECT job_id FROM files WHERE status IN ") +
                                    sql::kActiveStatuses + ")";
  {
    auto conn = db.lock();
    if (auto ran = run_in_order(conn, statements, job_id); !ran) return ran;
    // Runs after the re-queue, so the rows just made active bring their jobs in.
    if (auto reset = execute(conn, announcements); !reset) return reset.error();
  }
  worker.wakeup.notify_one();
  return {};
}

Status cancel_job(QueueDb& db, int64_t job_id) {
  static const std::string statements[] = {
      "UPDATE files SET status='cancelled' WHERE job_id=?1 AND status IN ('queued','sending')",
      "UPDATE files SET status='done', error='Original not sent (upload stopped)' "
      "WHERE job_id=?1 AND status IN ('original_waiting','original_sending','original_held')",
      "UPDATE jobs SET watch_folder=NULL, stopped_watch=NULL WHERE id=?1",
  };
  auto conn = db.lock();
  return run_in_order(conn, statements, job_id);
}

Status stop_watching(QueueDb& db, int64_t job_id) {
  auto conn = db.lock();
  auto changed = execute(conn, "UPDATE jobs SET watch_folder=NULL, stopped_watch=NULL WHERE id=?1", job_id);
  if (!changed) return changed.error();
  return {};
}

Status clear_finished(QueueDb& db) {
  // Held and failed rows keep a job visible, so clearing never hides anything a retry could still
  // send.
  static const std::string sql =
      std::string("UPDATE jobs SET hidden=1 WHERE watch_folder IS NULL AND ") + scope::kJobs +
      " AND NOT EXISTS (SELECT 1 FROM files f WHERE f.job_id=jobs.id AND (f.status IN " + sql::kActiveStatuses +
      " OR f.status IN ('original_held','storage_held','failed')))";
  auto conn = db.lock();
  auto changed = execute(conn, sql);
  if (!changed) return changed.error();
  return {};
}

}  // namespace quorilo
