#pragma once
// The upload scheduler: the one long-running task that decides when the next
// file is sent and which one. Each cycle it passes the pause, sign-in,
// account and hold-off gates, takes one of three upload permits, claims the
// bound account's next ready file (queued files before originals) and hands
// it with the permit to a per-file task. With nothing to claim it runs the
// finish announcer, switches keep-awake by the pending count and waits for a
// wake-up at most the idle wait.

#include <cstdint>
#include <optional>

#include "platform/sleep_inhibitor.h"
#include "queue/claim.h"
#include "runtime/runtime.h"
#include "worker/upload_context.h"

namespace quorilo {

struct UploadWorkerOptions {
  UploadTimings timings;
  // Null: logind's.
  SleepInhibitorHandle sleep_inhibitor;
};

// The claim, under one hold of the database lock: the bound account's first
// ready queued file (always for its first pass), else its first ready
// original; marked in flight before the lock is let go.
Result<std::optional<UploadCandidate>> claim_next_file(QueueDb& db, int64_t now);

// Starts the scheduler as a task of `runtime`; it runs until the runtime's
// stop is requested. Per-file tasks run on the runtime's task pool, their
// blocking work on its blocking pool.
void spawn_upload_worker(const RuntimeHandle& runtime, EventSinkHandle sink, WorkerSharedHandle worker,
                         ApiClientHandle api, QueueDbHandle db, UploadWorkerOptions options = {});

}  // namespace quorilo
