#pragma once
// The run-time state the upload pipeline shares with the rest of the program.
// Nothing of it is stored, except that set-up loads `paused` from the setting.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/wake_notifier.h"
#include "shared/keep_awake_channel.h"

namespace quorilo {

struct WorkerShared {
  // Raised by the operations that give the scheduler work; only it waits.
  WakeNotifier wakeup;
  // Present exactly while the keep-awake thread runs; only the keep-awake
  // switch touches it, under its own lock.
  std::mutex keep_awake_mutex;
  std::unique_ptr<KeepAwakeSender> keep_awake_sender;
  // Unix seconds before which no upload starts.
  std::atomic<int64_t> hold_off_until{0};
  // Unix seconds of the first failure of the current outage; 0 = none.
  std::atomic<int64_t> outage_since{0};
  // Unix seconds before which the finished-uploads report is not retried.
  std::atomic<int64_t> announce_next_try{0};
  // Retry delay of the finished-uploads report, in seconds.
  std::atomic<int64_t> announce_delay{60};
  std::atomic<bool> paused{false};
};

using WorkerSharedHandle = std::shared_ptr<WorkerShared>;

}  // namespace quorilo
