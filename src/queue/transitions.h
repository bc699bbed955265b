#pragma once
// The outcomes of one upload pass. Each is a guarded update that names the
// statuses it moves a row from, so an outcome that lands after a user edit
// (cancel, stop, retry) changes nothing. Attempt counts come from the
// candidate as it was claimed, never from a re-read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "queue/claim.h"
#include "queue/file_status.h"
#include "queue/queue_db.h"
#include "runtime/result.h"
#include "runtime/timers.h"

namespace quorilo {

// Ends a pass: Done, Skipped (both also from failed or cancelled, since the
// photo reached the event) or Failed. An absent photo id keeps the stored one.
Status finish_file(QueueDb& db, int64_t file_id, FileStatus status,
                   const std::optional<std::string>& photo_id, const std::optional<std::string>& error);

// The file to send is gone. `noun` is "file" or "original". When its folder
// is still there it failed; otherwise the card or drive is taken to be out:
// retried every 60 s, failed at the 10th attempt. Errors are dropped.
void handle_missing_file(QueueDb& db, const UploadCandidate& candidate, std::string_view noun,
                         int64_t now = unix_now());

// A failure that may pass: waits 15, 30, 60, 120, 240 s; the 6th attempt fails.
Status back_off_file(QueueDb& db, const UploadCandidate& candidate, const std::string& reason,
                     int64_t now);

// Whether the job's originals are held for lack of storage; false on any error.
bool job_originals_full(QueueDb& db, int64_t job_id);

// Photo storage is full: a first pass waits until the user retries.
Status hold_for_storage(QueueDb& db, int64_t file_id, const std::string& reason);

// Reading the photo failed: a missing file goes to handle_missing_file, any
// other error backs off with file_busy_reason's sentence. Errors are dropped.
void retry_after_read_error(QueueDb& db, const UploadCandidate& candidate, std::string_view noun,
                            const Error& read_error, int64_t now = unix_now());

// The photo was accepted and its original is still to be sent.
Status await_original(QueueDb& db, int64_t file_id, const std::string& photo_id);

// No connection: back to waiting for 30 s, no attempt counted.
Status postpone_file(QueueDb& db, const UploadCandidate& candidate, const std::string& reason,
                     int64_t now);

// The sign-in its pass went out under has ended: back to waiting in its job
// with no attempt counted and no wait, so that its account's next sign-in
// sends it as soon as it binds the queue (nothing claims it before: the end
// of a sign-in unbinds the queue).
Status return_to_its_account(QueueDb& db, const UploadCandidate& candidate, const std::string& reason,
                             int64_t now);

// The service answered busy: back to waiting for 30 s; the 20th busy answer fails the row.
Status note_server_busy(QueueDb& db, const UploadCandidate& candidate, const std::string& reason,
                        int64_t now);

// The service refused the job as a whole; answers the file rows changed.
Result<int64_t> stop_job(QueueDb& db, int64_t job_id, const std::string& reason);

// The service refused an original for lack of storage; with `mark_full` the
// job is marked full too. Answers the larger of the two changed counts.
Result<int64_t> hold_originals(QueueDb& db, int64_t job_id, const std::string& reason, bool mark_full);

// The original was sent; no status guard.
Status mark_original_sent(QueueDb& db, int64_t file_id);

}  // namespace quorilo
