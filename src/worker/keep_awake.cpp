/*
 * Switches a system keep-awake hold on and off. Switching on starts a detached thread that takes
 * the inhibitor's hold and then waits on a shared channel, and the worker keeps the matching
 * sender as the sign that the switch is on. Switching off resets that sender under the same mutex.
 */
#include "worker/keep_awake.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace quorilo {

namespace {

void keep_awake_thread(std::shared_ptr<KeepAwakeChannel> channel, SleepInhibitorHandle inhibitor) {
  // The hold lives until this function returns, so the system stays awake for exactly as long as
  // the wait below blocks.
  auto hold = inhibitor->hold_awake();
  channel->wait_closed();
}

}  // namespace

void set_keep_awake(WorkerShared& worker, bool on, const SleepInhibitorHandle& inhibitor) {
  std::lock_guard lock(worker.keep_awake_mutex);
  if (!on) {
    worker.keep_awake_sender.reset();
    return;
  }
  if (worker.keep_awake_sender) return;
  auto channel = std::make_shared<KeepAwakeChannel>();
  auto sender = std::make_unique<KeepAwakeSender>(channel);
  try {
    std::thread thread(keep_awake_thread, std::move(channel), inhibitor);
    pthread_setname_np(thread.native_handle(), "keep-awake");
    thread.detach();
  } catch (const std::system_error&) {
    return;  // stays off; the scheduler's next cycle tries again
  }
  // The sender is stored only after the thread has started, so a failed start leaves the switch
  // off.
  worker.keep_awake_sender = std::move(sender);
}

// Example: with an outage since 1000 and awake_seconds 600, the result is true at 1599 and false
// at 1600; with outage_since 0 it is always true.
bool awake_in_outage(int64_t outage_since, int64_t now, int64_t awake_seconds) {
  return outage_since == 0 || now - outage_since < awake_seconds;
}

}  // namespace quorilo
