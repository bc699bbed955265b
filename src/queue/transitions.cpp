/*
 * Moves claimed file rows out of their in-flight statuses, 'sending' and 'original_sending', to
 * done, failed, held or back to waiting, and stops or holds whole jobs. Each write goes through
 * write_outcome, which takes the connection lock for one attempt at a time and retries for up to
 * 60 seconds so that an outcome is not lost to a briefly locked database. Most updates match only
 * in-flight statuses, so a row the user cancelled, or a second outcome for the same row, changes
 * nothing. Changes of several statements run in one transaction so that a failure leaves no
 * partial state.
 */
#include "queue/transitions.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/file_errors.h"
#include "platform/path_text.h"
#include "queue/statement.h"

namespace quorilo {

namespace {

// Waits are added to the caller's `now` and stored in not_before; a missing drive is retried after
// 60 each time and fails on the 10th attempt.
constexpr int64_t kMissingDriveWait = 60;
constexpr int64_t kMissingDriveTries = 10;
constexpr int64_t kBackOffTries = 6;
constexpr int64_t kBackOffFirstWait = 15;
constexpr int64_t kPostponeWait = 30;
constexpr int kBusyLimit = 20;

constexpr const char* kWaitingForDrive = "Waiting for the card or drive with this photo to be connected again";
constexpr const char* kDriveGone =
    "The card or drive with this photo isn't connected. Connect it and click Retry (if it comes back as a "
    "different drive letter, add the folder again).";
constexpr const char* kKeptBusy = "Quorilo kept answering busy for this photo. Click Retry to try again.";

// A database locked by another program or on a full disk is usually back
// within seconds; an outcome that was never written would leave its row in
// flight, counted as pending and never sent, until the next start.
constexpr auto kOutcomeRetryWindow = std::chrono::seconds(60);
constexpr auto kOutcomeRetryPause = std::chrono::seconds(1);

// Runs `write` on the locked connection, again while it fails, for a while.
template <class Write>
auto write_outcome(QueueDb& db, Write write) {
  // The deadline is fixed before the first attempt, so a write started just before it may end a
  // little after the 60 seconds.
  const auto give_up = std::chrono::steady_clock::now() + kOutcomeRetryWindow;
  for (;;) {
    // The lock lives only inside this lambda, so it is released before the pause and other users
    // of the connection can run meanwhile.
    auto written = [&] {
      auto conn = db.lock();
      return write(conn);
    }();
    // Once the window has passed, the last failure is answered as it is.
    if (written || std::chrono::steady_clock::now() >= give_up) return written;
    std::this_thread::sleep_for(kOutcomeRetryPause);
  }
}

// The status a claimed row goes back to while it waits.
std::string_view waiting_status(const UploadCandidate& candidate) {
  // A row with a photo_id already has its photo sent and waits for its original; one without goes
  // back to the plain queue.
  return status_text(candidate.photo_id ? FileStatus::OriginalWaiting : FileStatus::Queued);
}

// Drops the changed-row count, so an update that matched no row because the row had left its
// in-flight status still succeeds.
Status as_status(const Result<int64_t>& changed) {
  if (!changed) return changed.error();
  return {};
}

// Back to waiting with `reason`, claimable from `not_before` on.
Status send_back(QueueDb& db, const UploadCandidate& candidate, const std::string& reason, int64_t not_before) {
  return as_status(write_outcome(db, [&](sqlite3* conn) {
    return execute(conn,
                   "UPDATE files SET status=?2, error=?3, not_before=?4 "
                   "WHERE id=?1 AND status IN ('sending','original_sending')",
                   candidate.id, waiting_status(candidate), reason, not_before);
  }));
}

// Fails an in-flight row for good, counting this attempt.
Result<int64_t> fail_attempt(sqlite3* db, int64_t file_id, int64_t attempts, const std::string& error) {
  return execute(db,
                 "UPDATE files SET status='failed', attempts=?2, error=?3 "
                 "WHERE id=?1 AND status IN ('sending','original_sending')",
                 file_id, attempts, error);
}

// Any path that stat accepts counts, even a regular file; a path that cannot be turned into bytes
// counts as missing.
bool folder_exists(const std::string& folder) {
  struct stat st;
  const auto bytes = path_bytes(folder);
  return bytes && ::stat(bytes->c_str(), &st) == 0;
}

// Fails the job's unsent photos and its waiting, in-flight or held originals, the originals with
// the reason prefixed; rows already done or failed keep their state. The COALESCE keeps an earlier
// stopped_watch when a job is stopped twice, since watch_folder is then already NULL. Answers the
// photo and original rows failed together.
Result<int64_t> stop_job_on(sqlite3* conn, int64_t job_id, const std::string& reason) {
  auto photos = execute(conn, "UPDATE files SET status='failed', error=?2 WHERE job_id=?1 AND status IN ('queued','sending')",
                        job_id, reason);
  if (!photos) return photos.error();
  auto originals = execute(conn,
                           "UPDATE files SET status='failed', error=?2 WHERE job_id=?1 AND status IN "
                           "('original_waiting','original_sending','original_held')",
                           job_id, "Original not sent: " + reason);
  if (!originals) return originals.error();
  // The watch is put aside so that a retry can resume it.
  auto watch = execute(conn,
                       "UPDATE jobs SET stopped_watch=COALESCE(watch_folder, stopped_watch), watch_folder=NULL "
                       "WHERE id=?1",
                       job_id);
  if (!watch) return watch.error();
  return *photos + *originals;
}

// With mark_full the answer is the larger of rows held and job marked, so a call that only sets
// the flag still answers 1; the flag's WHERE skips a job that is already full.
Result<int64_t> hold_originals_on(sqlite3* conn, int64_t job_id, const std::string& reason, bool mark_full) {
  auto held = execute(conn,
                      "UPDATE files SET status='original_held', error=?2 WHERE job_id=?1 AND status IN "
                      "('original_waiting','original_sending')",
                      job_id, reason);
  if (!held || !mark_full) return held;
  auto marked = execute(conn, "UPDATE jobs SET originals_full=1 WHERE id=?1 AND originals_full=0", job_id);
  if (!marked) return marked.error();
  return std::max(*held, *marked);
}

}  // namespace

Status finish_file(QueueDb& db, int64_t file_id, FileStatus status, const std::optional<std::string>& photo_id,
                   const std::optional<std::string>& error) {
  // A photo that reached the event ends done or skipped even when the user
  // cancelled or stopped its job while it was being sent.
  const bool reached_event = status == FileStatus::Done || status == FileStatus::Skipped;
  // Success clears attempts and not_before; a null photo_id keeps the one already stored.
  const std::string sql =
      std::string("UPDATE files SET status=?2, photo_id=COALESCE(?3, photo_id), error=?4, attempts=0, "
                  "not_before=0 WHERE id=?1 AND status IN ") +
      (reached_event ? "('sending','original_sending','failed','cancelled')" : "('sending','original_sending')");
  // in_transaction rolls back a failed attempt, so each retry reruns both statements from the
  // start.
  return write_outcome(db, [&](sqlite3* conn) -> Status {
    return in_transaction(conn, [&]() -> Status {
      // The job is touched before the status changes, because the subquery finds the row only
      // while it is still 'sending'; finishing an 'original_sending' row leaves last_activity as
      // it is.
      auto touched = execute(conn,
                             "UPDATE jobs SET last_activity=strftime('%s','now') "
                             "WHERE id=(SELECT job_id FROM files WHERE id=?1 AND status='sending')",
                             file_id);
      if (!touched) return touched.error();
      return as_status(execute(conn, sql, file_id, status_text(status), photo_id, error));
    });
  });
}

// When the file's folder still exists, the file alone is gone and the row fails at once; otherwise
// the drive is taken as disconnected and the row waits for it.
void handle_missing_file(QueueDb& db, const UploadCandidate& candidate, std::string_view noun, int64_t now) {
  // The file system is looked at before the lock is taken.
  if (auto folder = folder_of(candidate.path); folder && folder_exists(*folder)) {
    (void)finish_file(db, candidate.id, FileStatus::Failed, std::nullopt,
                      "The " + std::string(noun) + " is no longer there (moved or deleted)");
    return;
  }
  // Example: stored attempts 8 becomes attempt 9 and waits 60 more; stored attempts 9 becomes
  // attempt 10 and fails with kDriveGone.
  const int64_t attempt = candidate.attempts + 1;
  (void)write_outcome(db, [&](sqlite3* conn) {
    if (attempt >= kMissingDriveTries) return fail_attempt(conn, candidate.id, attempt, kDriveGone);
    return execute(conn,
                   "UPDATE files SET status=?2, attempts=?3, error=?4, not_before=?5 "
                   "WHERE id=?1 AND status IN ('sending','original_sending')",
                   candidate.id, waiting_status(candidate), attempt, kWaitingForDrive, now + kMissingDriveWait);
  });
}

Status back_off_file(QueueDb& db, const UploadCandidate& candidate, const std::string& reason, int64_t now) {
  // Example: attempts 1 to 5 wait 15, 30, 60, 120 and 240 past `now`; the 6th attempt fails the
  // row with `reason`.
  const int64_t attempt = candidate.attempts + 1;
  // attempt >= 1 here unless the stored count is negative; clamp the shift all the same
  const int64_t shift = std::clamp<int64_t>(attempt - 1, 0, 4);
  return as_status(write_outcome(db, [&](sqlite3* conn) {
    if (attempt >= kBackOffTries) return fail_attempt(conn, candidate.id, attempt, reason);
    return execute(conn,
                   "UPDATE files SET status=?5, attempts=?2, error=?3, not_before=?4 "
                   "WHERE id=?1 AND status IN ('sending','original_sending')",
                   candidate.id, attempt, reason, now + (kBackOffFirstWait << shift), waiting_status(candidate));
  }));
}

// A failed prepare or step, a missing job or a non-integer value all answer false.
bool job_originals_full(QueueDb& db, int64_t job_id) {
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn, "SELECT originals_full FROM jobs WHERE id=?1");
  if (!stmt) return false;
  stmt->bind_all(job_id);
  auto row = stmt->step();
  if (!row || !*row || stmt->type(0) != SQLITE_INTEGER) return false;
  return stmt->int64(0) != 0;
}

// Only a row still 'sending' is held; a row in 'original_sending' is left as it is.
Status hold_for_storage(QueueDb& db, int64_t file_id, const std::string& reason) {
  return as_status(write_outcome(db, [&](sqlite3* conn) {
    return execute(conn, "UPDATE files SET status='storage_held', error=?2 WHERE id=?1 AND status='sending'",
                   file_id, reason);
  }));
}

void retry_after_read_error(QueueDb& db, const UploadCandidate& candidate, std::string_view noun,
                            const Error& read_error, int64_t now) {
  // A read error for which file_busy_reason gives a reason backs off with it; any other error goes
  // the missing-file way.
  if (auto reason = file_busy_reason(read_error))
    (void)back_off_file(db, candidate, *reason, now);
  else
    handle_missing_file(db, candidate, noun, now);
}

Status await_original(QueueDb& db, int64_t file_id, const std::string& photo_id) {
  // A row has one status and each statement matches a different one, so at most one of them
  // changes the row; the first turns it into an original that is not matched by the later two. The
  // job's last_activity is touched whichever one applied.
  static constexpr const char* kStatements[] = {
      // The job's originals may already be held: the new one joins them with their reason.
      "UPDATE files SET photo_id=?2, attempts=0, not_before=0, "
      "status=CASE WHEN EXISTS (SELECT 1 FROM files h WHERE h.job_id=files.job_id AND h.status='original_held') "
      "OR (SELECT originals_full FROM jobs WHERE id=files.job_id)=1 "
      "THEN 'original_held' ELSE 'original_waiting' END, "
      "error=COALESCE((SELECT h.error FROM files h WHERE h.job_id=files.job_id AND h.status='original_held' "
      "LIMIT 1), CASE WHEN (SELECT originals_full FROM jobs WHERE id=files.job_id)=1 "
      "THEN 'Photo storage is full' END) "
      "WHERE id=?1 AND status='sending'",
      // Cancelled while it was being sent: in the event, its original not sent.
      "UPDATE files SET photo_id=?2, status='done', error='Original not sent (upload stopped)' "
      "WHERE id=?1 AND status='cancelled'",
      // Failed by a stop while it was being sent: now a failed original.
      "UPDATE files SET photo_id=?2, error='Original not sent: ' || COALESCE(error, '') "
      "WHERE id=?1 AND status='failed' AND photo_id IS NULL",
  };
  return write_outcome(db, [&](sqlite3* conn) -> Status {
    return in_transaction(conn, [&]() -> Status {
      for (const char* sql : kStatements)
        if (auto changed = execute(conn, sql, file_id, photo_id); !changed) return changed.error();
      return as_status(execute(conn,
                               "UPDATE jobs SET last_activity=strftime('%s','now') "
                               "WHERE id=(SELECT job_id FROM files WHERE id=?1)",
                               file_id));
    });
  });
}

Status postpone_file(QueueDb& db, const UploadCandidate& candidate, const std::string& reason, int64_t now) {
  return send_back(db, candidate, reason, now + kPostponeWait);
}

Status return_to_its_account(QueueDb& db, const UploadCandidate& candidate, const std::string& reason,
                             int64_t now) {
  // Claimable again at once, since not_before is `now` and not a later time.
  return send_back(db, candidate, reason, now);
}

// busy_waits counts busy answers apart from attempts, and finish_file does not reset it.
Status note_server_busy(QueueDb& db, const UploadCandidate& candidate, const std::string& reason, int64_t now) {
  const std::string limit = std::to_string(kBusyLimit);
  // SQLite evaluates every SET expression on the row's old values, so busy_waits+1 in each CASE is
  // the new count. Example: a row at 19 goes to 20 and fails with kKeptBusy, while a row at 18
  // goes to 19 and waits 30 past `now` with `reason`.
  const std::string sql = "UPDATE files SET busy_waits=busy_waits+1, "
                          "status=CASE WHEN busy_waits+1>=" + limit + " THEN 'failed' ELSE ?2 END, "
                          "error=CASE WHEN busy_waits+1>=" + limit + " THEN '" + kKeptBusy + "' ELSE ?3 END, "
                          "not_before=?4 WHERE id=?1 AND status IN ('sending','original_sending')";
  return as_status(write_outcome(db, [&](sqlite3* conn) {
    return execute(conn, sql, candidate.id, waiting_status(candidate), reason, now + kPostponeWait);
  }));
}

Result<int64_t> stop_job(QueueDb& db, int64_t job_id, const std::string& reason) {
  // Answers the photo and original rows failed; each retry reruns the whole transaction.
  return write_outcome(db, [&](sqlite3* conn) {
    return in_transaction(conn, [&] { return stop_job_on(conn, job_id, reason); });
  });
}

Result<int64_t> hold_originals(QueueDb& db, int64_t job_id, const std::string& reason, bool mark_full) {
  return write_outcome(db, [&](sqlite3* conn) {
    return in_transaction(conn, [&] { return hold_originals_on(conn, job_id, reason, mark_full); });
  });
}

Status mark_original_sent(QueueDb& db, int64_t file_id) {
  return as_status(write_outcome(db, [&](sqlite3* conn) {
    // Matches by id alone, whatever the status, and clears the error and the retry counters.
    return execute(conn,
                   "UPDATE files SET status='done', original_sent=1, error=NULL, attempts=0, not_before=0 "
                   "WHERE id=?1",
                   file_id);
  }));
}

}  // namespace quorilo
