#pragma once
// What the upload scheduler hands to each of its passes: the shared handles,
// the pool for blocking work and the pipeline's timings.

#include <chrono>
#include <cstdint>

#include "api/api_client.h"
#include "queue/queue_db.h"
#include "runtime/thread_pool.h"
#include "shared/event_sink.h"
#include "shared/worker_shared.h"

namespace quorilo {

// The program's timings; tests shorten them.
struct UploadTimings {
  // The longest idle wait for a wake-up.
  std::chrono::milliseconds idle_wait{std::chrono::seconds(3)};
  // One sleep of the scheduler during a hold-off.
  std::chrono::milliseconds hold_off_sleep{std::chrono::seconds(2)};
  // How long a connection failure or a busy answer holds every upload off.
  int64_t hold_off_seconds = 30;
  // How long into an outage the computer is still kept awake.
  int64_t outage_awake_seconds = 1800;
};

struct UploadContext {
  EventSinkHandle sink;
  WorkerSharedHandle worker;
  ApiClientHandle api;
  QueueDbHandle db;
  ThreadPool* blocking = nullptr;  // the runtime's pool for blocking work; outlives every pass
  UploadTimings timings;
  // The sign-in the pass's account was bound under: its requests go out
  // under that one only, and what their answers decide is applied only
  // while it is held.
  SignIn sign_in;
};

}  // namespace quorilo
