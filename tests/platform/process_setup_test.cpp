#include "platform/process_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/file_in_use.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;

// A writer opening the file while the in-use test holds its lease sends the
// holder SIGIO; the prepared process lives on.
TEST(ProcessSetup, LeaseBreaksDoNotEndThePreparedProcess) {
  test::TempDir dir;
  const std::string path = (dir / "a.jpg").string();
  test::write_file(path, "data");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prepare_process();
    auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) (void)file_in_use(path);
    ::_exit(0);
  }
  auto end = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < end) {
    int writer = ::open(path.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
    std::this_thread::sleep_for(1ms);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorilo
