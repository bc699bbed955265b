#include "platform/process_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file_in_use.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;

// A writer opening the file while the in-use test holds its lease sends the
// holder SIGIO; the prepared process lives on. A writer's open that does not
// wait tells when it met a lease (and so sent the signal), so the breaks are
// counted rather than hoped for in a span of time.
TEST(ProcessSetup, LeaseBreaksDoNotEndThePreparedProcess) {
  test::TempDir dir;
  const std::string path = (dir / "a.jpg").string();
  test::write_file(path, "data");

  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stop[1]);
    prepare_process();
    pollfd told{stop[0], POLLIN, 0};
    while (::poll(&told, 1, 0) == 0) (void)file_in_use(path);
    ::_exit(0);
  }
  ::close(stop[0]);
  constexpr int kBreaks = 20;
  int breaks = 0;
  bool ended = false;
  int status = 0;
  for (auto end = std::chrono::steady_clock::now() + 60s;
       breaks < kBreaks && !ended && std::chrono::steady_clock::now() < end;) {
    int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    else if (errno == EWOULDBLOCK) ++breaks;
    ended = ::waitpid(child, &status, WNOHANG) == child;
    std::this_thread::sleep_for(1ms);
  }
  ::close(stop[1]);  // the child ends
  if (!ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (breaks == 0) GTEST_SKIP() << "no writer's open met the child's lease in a minute";
}

}  // namespace
}  // namespace quorilo
