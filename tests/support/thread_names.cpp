#include "support/thread_names.h"

#include <filesystem>
#include <fstream>

namespace quorilo::test {

int count_threads_named(const std::string& name) {
  int count = 0;
  std::error_code ec;
  // An unreadable /proc leaves the count at zero; the kernel truncates comm to 15 characters.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

}  // namespace quorilo::test
