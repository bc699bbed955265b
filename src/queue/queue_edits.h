#pragma once
// The user's edits of the queue: pause and resume, retry, cancel, stop
// watching, hide finished jobs.

#include <cstdint>
#include <optional>

#include "queue/queue_db.h"
#include "runtime/result.h"
#include "shared/worker_shared.h"

namespace quorilo {

// Stores the flag first (it stays even when the setting cannot be stored);
// resuming also cuts every wait short and wakes the scheduler.
Status set_paused(QueueDb& db, WorkerShared& worker, bool paused);

// Makes every waiting row, of every account, claimable at once.
Status wake_waiting_files(QueueDb& db);

// Re-queues failed and held rows of one job, or of all the bound account's
// jobs when `job_id` is absent, and resumes a watch the service stopped.
Status retry_failed(QueueDb& db, WorkerShared& worker, std::optional<int64_t> job_id);

// Cancels what is still to send; the folder watch ends for good.
Status cancel_job(QueueDb& db, int64_t job_id);

Status stop_watching(QueueDb& db, int64_t job_id);

// Hides the bound account's unwatched jobs with nothing active, held or failed.
Status clear_finished(QueueDb& db);

}  // namespace quorilo
