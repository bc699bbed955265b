#pragma once
// The keep-awake switch: while on, one thread named "keep-awake" holds the
// system awake; switching off drops the thread's stop signal and the thread
// lets go of its hold and ends.

#include <cstdint>

#include "platform/sleep_inhibitor.h"
#include "shared/worker_shared.h"

namespace quorilo {

// Never fails towards its caller and never waits beyond the switch's lock.
// Switching on twice starts no second thread; when the thread cannot be
// created the switch stays off and the next call with on tries again.
void set_keep_awake(WorkerShared& worker, bool on, const SleepInhibitorHandle& inhibitor);

// Whether uploads held off by an outage that began at `outage_since` (0: no
// outage) still keep the computer awake at `now`: for its first
// `awake_seconds` only.
bool awake_in_outage(int64_t outage_since, int64_t now, int64_t awake_seconds);

}  // namespace quorilo
