#pragma once
// The program itself in a desktop test: a separate process with an
// environment of the test's choosing, and what the display and its files
// tell of it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quorilo::test {

class Process {
 public:
  Process(std::vector<std::string> arguments, const std::vector<std::string>& environment,
          const std::filesystem::path& log) {
    // This process's environment, with `environment`'s variables in place
    // of those of the same name.
    std::vector<std::string> env(environment);
    auto overridden = [&](std::string_view entry) {
      for (const std::string& e : environment)
        if (entry.substr(0, entry.find('=') + 1) == e.substr(0, e.find('=') + 1)) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!overridden(*e)) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_code_;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Whether another process holds the program's instance lock.
inline bool instance_running(const std::filesystem::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// What a command writes to its standard output.
inline std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  return out;
}

// The map state of the program's window as xwininfo reports it; empty when
// there is no such window. The tray icon's own window (where no
// StatusNotifier host runs) carries the same title, under another class.
inline std::string window_state() {
  const std::string tree = command_output("xwininfo -root -tree 2>/dev/null");
  const size_t title = tree.find("\"Quorilo Uploader\": (\"quorilo-uploader\"");
  if (title == std::string::npos) return "";
  const size_t line = tree.rfind('\n', title) + 1;
  const std::string id = tree.substr(line, tree.find(' ', tree.find_first_not_of(' ', line)) - line);
  const std::string out = command_output("xwininfo -id " + id + " 2>/dev/null");
  const size_t at = out.find("Map State: ");
  return at == std::string::npos ? "" : out.substr(at + 11, out.find('\n', at) - at - 11);
}

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quorilo::test
