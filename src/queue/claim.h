#pragma once
// Claiming the next photo to send, and the pending counts.

#include <cstdint>
#include <optional>
#include <string>

#include "queue/file_status.h"
#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

// One claimable row with what its upload needs from its job.
struct UploadCandidate {
  int64_t id = 0;  // the file id
  int64_t job_id = 0;
  std::string event_id;
  std::string path;
  std::string quality;
  int64_t attempts = 0;  // as read at the claim
  std::optional<std::string> photo_id;  // present for an original pass
  std::optional<std::string> sub_event_id;
  std::optional<std::string> visibility;
  std::optional<std::string> audience;
};

// The bound account's row in `status` (Queued or OriginalWaiting) whose wait
// is over, lowest job id then lowest file id first. Runs on the connection
// the caller holds locked.
Result<std::optional<UploadCandidate>> next_upload_candidate(sqlite3* db, int64_t now,
                                                             FileStatus status);

// Marks the claimed row in flight (Sending from Queued, or OriginalSending
// from OriginalWaiting); nothing else of the row or its job changes. False
// when the row has left the status it was read in (another copy of the
// program on the same queue claimed it first). Runs under the caller's lock.
Result<bool> mark_claimed(sqlite3* db, int64_t file_id, FileStatus in_flight);

// Puts every row in flight back to wait (Sending to Queued, OriginalSending
// to OriginalWaiting), for when no pass is running: at start-up, and when an
// outcome could not be written. Answers the rows changed.
Result<int64_t> put_back_rows_in_flight(sqlite3* db);

// Rows of the bound account with an upload still to come or in flight.
Result<int64_t> count_pending_files(QueueDb& db);

// Rows of the bound account whose first pass is not over.
Result<int64_t> count_waiting_files(QueueDb& db);

}  // namespace quorilo
