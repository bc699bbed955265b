#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/result.h"
#include "runtime/runtime.h"
#include "runtime/timers.h"
#include "runtime/wake_notifier.h"
#include "support/eventually.h"

using namespace std::chrono_literals;

namespace quorilo {
namespace {

TEST(WakeNotifier, SignalRaisedWhileNobodyWaitsIsRememberedOnce) {
  WakeNotifier n;
  n.notify_one();
  n.notify_one();  // collapses into the first
  EXPECT_TRUE(n.wait_for(0ms));
  EXPECT_FALSE(n.wait_for(20ms));
}

// One signal wakes one of two waiters: the other waits on until stopped.
// The count is taken once both have ended, so no moment has to be guessed.
TEST(WakeNotifier, OneSignalWakesOneOfTwoWaiters) {
  WakeNotifier n;
  std::stop_source stop;
  std::atomic<int> woken{0};
  auto waiter = [&] {
    if (n.wait_for(1h, stop.get_token())) ++woken;
  };
  std::thread a(waiter), b(waiter);
  n.notify_one();
  const bool one_woke = test::eventually([&] { return woken > 0; }, 60s);
  stop.request_stop();
  a.join();
  b.join();
  EXPECT_TRUE(one_woke);
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(n.wait_for(0ms));  // consumed, not remembered as well
}

TEST(WakeNotifier, TimedWaitReturnsOnTime) {
  WakeNotifier n;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(n.wait_for(100ms));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 100ms);
  // Not hundreds of times the limit; the margin is for a busy machine.
  EXPECT_LT(took, 30s);
}

// The waiter's own limit is an hour: only the stop can end its wait in time.
// A wait the stop did not end is released by a signal, so the test ends.
TEST(WakeNotifier, StopEndsTheWait) {
  WakeNotifier n;
  std::stop_source stop;
  std::atomic<bool> ended{false};
  bool signalled = true;
  std::thread t([&] {
    signalled = n.wait_for(1h, stop.get_token());
    ended = true;
  });
  std::this_thread::sleep_for(20ms);  // most likely waiting by now; if not, it must not begin to
  stop.request_stop();
  const bool in_time = test::eventually([&] { return ended.load(); }, 60s);
  if (!in_time) n.notify_one();
  t.join();
  EXPECT_TRUE(in_time);
  EXPECT_FALSE(signalled);
}

TEST(Timers, SleepEndsEarlyOnStop) {
  std::stop_source stop;
  EXPECT_TRUE(sleep_for(10ms, stop.get_token()));
  stop.request_stop();
  EXPECT_FALSE(sleep_for(10s, stop.get_token()));
}

TEST(ThreadPool, RunsJobsAndSurvivesAnException) {
  ThreadPool pool("test", 4);
  pool.spawn([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(pool.run([] { return 41 + 1; }), 42);
}

TEST(ThreadPool, GrowsSoThatBlockedJobsDoNotStarveOthers) {
  ThreadPool pool("test", 8);
  std::atomic<bool> release{false};
  for (int i = 0; i < 3; ++i)
    pool.spawn([&] {
      while (!release) std::this_thread::sleep_for(1ms);
    });
  EXPECT_EQ(pool.run([] { return 7; }), 7);
  release = true;
}

TEST(Runtime, DroppingItEndsLoopsThatWatchTheStopToken) {
  auto rt = std::make_unique<Runtime>();
  std::atomic<bool> started{false}, ended{false};
  auto token = rt->stop_token();
  rt->tasks().spawn([&, token] {
    started = true;
    while (sleep_for(10ms, token)) {
    }
    ended = true;
  });
  while (!started) std::this_thread::sleep_for(1ms);
  rt.reset();
  EXPECT_TRUE(ended);
}

TEST(Result, CarriesTheOutermostMessageAndItsCauses) {
  Error inner = Error::os(OsError{13, FileErrorKind::Other}, "Permission denied (os error 13)");
  Error outer = inner.wrap("Couldn't prepare the photo");
  EXPECT_EQ(outer.message(), "Couldn't prepare the photo");
  ASSERT_NE(outer.find_os_error(), nullptr);
  EXPECT_EQ(outer.find_os_error()->code, 13);
  EXPECT_EQ(outer.find_http_error(), nullptr);
  Result<int> r(outer);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().cause()->message(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quorilo
