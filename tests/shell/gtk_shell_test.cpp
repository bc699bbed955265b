#include "shell/gtk_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pump.h"

namespace quorilo {
namespace {

// No loop runs here, so any thread could take the main context: a job must
// still wait for the main loop and run there.
TEST(MainThreadHop, AJobPostedOutsideTheLoopRunsOnlyInTheMainLoop) {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> ran = 0;
  std::atomic<bool> on_main = true;
  auto job = [&] {
    if (std::this_thread::get_id() != main_thread) on_main = false;
    ++ran;
  };
  std::thread worker([&] { invoke_on_main_thread(job); });
  worker.join();
  invoke_on_main_thread(job);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(test::pump_until([&] { return ran == 2; }));
  EXPECT_TRUE(on_main);
}

}  // namespace
}  // namespace quorilo
