#pragma once
// Ending the web view's web process from outside, as a crash or the kernel's
// out-of-memory killer would.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorilo::test {

// Kills (SIGKILL) every WebKit web process that this process started;
// answers how many there were.
inline int kill_web_processes() {
  int killed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    // "PID (NAME) STATE PPID …"; the name is cut to 15 bytes.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (name != "WebKitWebProces" || parent != ::getpid() || state == 'Z') continue;
    if (::kill(std::stoi(stat.substr(0, open)), SIGKILL) == 0) ++killed;
  }
  return killed;
}

}  // namespace quorilo::test
