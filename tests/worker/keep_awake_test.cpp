/*
 * Tests the keep-awake switch. set_keep_awake starts one thread named "keep-awake" that takes a
 * hold from the given inhibitor; switching off ends the thread and lets the hold go. The counting
 * inhibitor records holds taken and holds still held, and the thread acts on its own time, so both
 * are polled with eventually. The free tests cover awake_in_outage's time window and the logind
 * inhibitor.
 */
#include "worker/keep_awake.h"

#include <gtest/gtest.h>

#include "support/counting_inhibitor.h"
#include "support/eventually.h"
#include "support/thread_names.h"

namespace quorilo {
namespace {

using test::count_threads_named;
using test::eventually;

class KeepAwakeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Switches off after every test and waits for the hold to be released, so no thread or hold
    // carries over into the next test.
    set_keep_awake(worker, false, inhibitor);
    EXPECT_TRUE(eventually([&] { return inhibitor->held() == 0; }));
  }

  WorkerShared worker;
  std::shared_ptr<test::CountingInhibitor> inhibitor = std::make_shared<test::CountingInhibitor>();
};

TEST_F(KeepAwakeTest, OnTwiceRunsOneThreadThatHoldsTheSystemAwake) {
  set_keep_awake(worker, true, inhibitor);
  // A second "on" starts no second thread and takes no second hold, so taken() stays at 1.
  set_keep_awake(worker, true, inhibitor);

  EXPECT_EQ(count_threads_named("keep-awake"), 1);
  EXPECT_TRUE(eventually([&] { return inhibitor->held() == 1; }));
  EXPECT_EQ(inhibitor->taken(), 1);
}

TEST_F(KeepAwakeTest, OffEndsTheThreadAndLetsGo) {
  set_keep_awake(worker, true, inhibitor);
  ASSERT_TRUE(eventually([&] { return inhibitor->held() == 1; }));

  set_keep_awake(worker, false, inhibitor);

  EXPECT_TRUE(eventually([&] { return inhibitor->held() == 0; }));
  EXPECT_TRUE(eventually([&] { return count_threads_named("keep-awake") == 0; }));
  // Once off, the worker keeps no sender to the thread, so a later "on" has to start a new one.
  EXPECT_FALSE(worker.keep_awake_sender);
}

TEST_F(KeepAwakeTest, OffWhenOffDoesNothing) {
  set_keep_awake(worker, false, inhibitor);
  EXPECT_EQ(inhibitor->taken(), 0);
  EXPECT_EQ(count_threads_named("keep-awake"), 0);
}

TEST_F(KeepAwakeTest, OffThenOnAgainHoldsAgain) {
  set_keep_awake(worker, true, inhibitor);
  set_keep_awake(worker, false, inhibitor);
  set_keep_awake(worker, true, inhibitor);

  // Off then on takes a fresh hold (taken 2), yet only one is held at any moment.
  EXPECT_TRUE(eventually([&] { return inhibitor->taken() == 2 && inhibitor->held() == 1; }));
  EXPECT_TRUE(eventually([&] { return count_threads_named("keep-awake") == 1; }));
}

// Early in an outage the computer stays awake for the uploads to come back;
// after half an hour it may sleep.
TEST(AwakeInOutage, OnlyForTheFirstHalfHour) {
  const int64_t now = 1'700'000'000;
  const std::pair<int64_t, bool> cases[] = {{60, true}, {1799, true}, {1800, false}, {7200, false}};
  // With a limit of 1800 s, an outage 1799 s old still keeps the computer awake and one exactly
  // 1800 s old no longer does; the failing age is printed.
  for (auto [age, awake] : cases) EXPECT_EQ(awake_in_outage(now - age, now, 1800), awake) << age;
  // An outage start of 0 means there is no outage, and the result is still awake.
  EXPECT_TRUE(awake_in_outage(0, now, 1800));  // no outage
}

TEST(LogindSleepInhibitor, HoldsOrSilentlyHoldsNothing) {
  // Without logind (as in a container) the hold is empty; either way it never fails.
  auto hold = logind_sleep_inhibitor()->hold_awake();
  // hold_awake returns a true value whether or not logind can be reached.
  EXPECT_TRUE(hold);
}

}  // namespace
}  // namespace quorilo
