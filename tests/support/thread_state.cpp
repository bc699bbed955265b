#include "support/thread_state.h"

#include <fstream>
#include <string>

namespace quorilo::test {

bool thread_sleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "tid (name) STATE …": the name may hold spaces and brackets, so the
  // state follows the last ")".
  const auto end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() && line[end_of_name + 2] == 'S';
}

}  // namespace quorilo::test
