#pragma once
// The worker state a start begins with, from the stored settings.

#include "queue/queue_db.h"
#include "shared/worker_shared.h"

namespace quorilo {

// Paused exactly when the stored setting "paused" is the text "1".
WorkerSharedHandle make_worker_shared(QueueDb& db);

}  // namespace quorilo
