/*
 * Holds at most one waiting job: a detached thread takes that job under the mutex, runs it
 * unlocked, and exits once none is left, waking any waiters.
 */
#include "api/keyring_worker.h"

#include <pthread.h>

#include <thread>
#include <utility>

namespace quorilo {

void KeyringWorker::post(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->waiting = std::move(job);
    start = !std::exchange(queue_->running, true);
  }
  if (!start) return;
  std::thread thread([queue = queue_] { run(queue); });
  pthread_setname_np(thread.native_handle(), "keyring");
  thread.detach();
}

void KeyringWorker::run(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(queue->mutex);
      if (!queue->waiting) {
        // Cleared under the same lock that saw no waiting job, so any later post finds it false
        // and starts a fresh thread.
        queue->running = false;
        queue->idle.notify_all();
        return;
      }
      job = std::exchange(queue->waiting, nullptr);
    }
    job();
  }
}

void KeyringWorker::wait_until_idle() const {
  std::unique_lock lock(queue_->mutex);
  queue_->idle.wait(lock, [&] { return !queue_->running; });
}

}  // namespace quorilo
