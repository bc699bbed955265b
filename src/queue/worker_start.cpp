/*
 * Builds the worker's shared run-time state at start, paused only when the stored setting says
 * "1".
 */
#include "queue/worker_start.h"

#include "queue/account.h"

namespace quorilo {

WorkerSharedHandle make_worker_shared(QueueDb& db) {
  auto worker = std::make_shared<WorkerShared>();
  worker->paused.store(get_pref(db, pref::kPaused) == std::optional<std::string>("1"));
  return worker;
}

}  // namespace quorilo
