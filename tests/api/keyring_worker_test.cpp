// The keyring worker's one thread and the wait for it, judged on what
// happened rather than on how fast the threads ran.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "api/keyring_worker.h"
#include "support/eventually.h"
#include "support/thread_state.h"

namespace quorilo {
namespace {

// A job taken off the queue may still be running: waiting for the worker
// to be idle returns only once it has returned. The job is let go only when
// the waiter has returned already or has gone to sleep waiting, so the
// outcome does not hang on which thread runs first.
TEST(KeyringWorker, WaitingUntilIdleEndsOnlyOnceTheRunningJobHasReturned) {
  KeyringWorker worker;
  std::promise<void> started;
  std::promise<void> go;
  std::shared_future<void> let_go = go.get_future().share();
  std::atomic<bool> finished = false;
  worker.post([&, let_go] {
    started.set_value();
    let_go.wait();
    finished = true;
  });
  started.get_future().wait();  // off the queue, and running

  std::promise<pid_t> waiter_id;
  std::atomic<bool> returned = false;
  bool finished_when_returned = false;
  std::thread waiter([&] {
    waiter_id.set_value(::gettid());
    worker.wait_until_idle();
    finished_when_returned = finished;
    returned = true;
  });
  const pid_t tid = waiter_id.get_future().get();
  EXPECT_TRUE(test::eventually([&] { return returned || test::thread_sleeps(tid); }, std::chrono::minutes(1)));
  go.set_value();
  waiter.join();
  EXPECT_TRUE(finished_when_returned);
}

}  // namespace
}  // namespace quorilo
