/*
 * Runs the driver binary as a child process with piped standard input and output, and turns its
 * output into JSON lines that tests can wait on. The constructor forks and execs the driver, then
 * starts a reader thread that splits output into lines and stores them under the mutex, waking
 * waiters through the condition variable. send numbers each request, and answer waits for the line
 * carrying that id; call and rejection are built on these two. wait_exit polls waitpid and keeps
 * the status, which kill_now and the destructor both check.
 */
#include "driver_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quorilo::test {

namespace {

// The driver's environment: ours without the session bus, so the session
// goes to "session.json" in the data folder and never into a real keyring.
std::vector<std::string> driver_environment() {
  std::vector<std::string> env;
  // 25 is the length of the prefix including '=', so only that exact variable is dropped.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env.emplace_back(*e);
  return env;
}

}  // namespace

DriverProcess::DriverProcess(const std::string& base, const std::filesystem::path& data_dir) {
  // A driver that died must fail the test, not end it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the driver; dup2 clears the flag on the copies,
  // so the child's stdin and stdout survive execve.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args{QUORILO_DRIVER_PATH, "--base", base, "--data-dir", data_dir.string()};
  std::vector<std::string> env = driver_environment();
  // These point into args and env, which must outlive execve.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; wait_exit then reports 127.
    _exit(127);
  }
  // Without these closes, the reader would never see end of file when the driver exits, and the
  // driver would never see end of input.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  reader_ = std::thread([this, fd = out[0]] { read_output(fd); });
}

DriverProcess::~DriverProcess() {
  // A zero limit checks once. A still-running driver is killed before the pipe closes and the
  // reader is joined, so the join cannot hang on a live driver.
  if (!wait_exit(0ms)) kill_now();
  if (input_ >= 0) close(input_);
  if (reader_.joinable()) reader_.join();
}

void DriverProcess::read_output(int fd) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error ends reading. A last line with no newline is dropped.
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Parsing with exceptions off: a line like `oops` is stored as {"unreadable":"oops"}, so
      // lines_ and raw_ stay the same length.
      Json parsed = Json::parse(line, nullptr, false);
      std::lock_guard lock(mutex_);
      raw_.push_back(line);
      lines_.push_back(parsed.is_discarded() ? Json{{"unreadable", line}} : std::move(parsed));
      cv_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  output_closed_ = true;
  cv_.notify_all();
}

void DriverProcess::send_line(const std::string& line) {
  std::string text = line + "\n";
  const char* p = text.data();
  size_t left = text.size();
  // Writes may be partial. SIGPIPE is ignored, so a dead driver makes write fail instead of
  // killing the test.
  while (left > 0) {
    ssize_t n = write(input_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the driver is gone; its answers will be missing
    p += n;
    left -= static_cast<size_t>(n);
  }
}

int64_t DriverProcess::send(const std::string& cmd, Json args) {
  int64_t id = next_id_++;
  send_line(Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
  return id;
}

Json DriverProcess::answer(int64_t id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  Json found;
  // Each wake-up rescans every line and takes the first with this id. Once output closes, waiting
  // ends and found stays null.
  cv_.wait_for(lock, limit, [&] {
    for (const auto& line : lines_)
      if (line.contains("id") && line["id"] == id) {
        found = line;
        return true;
      }
    return output_closed_;
  });
  return found;
}

Json DriverProcess::call(const std::string& cmd, Json args) {
  Json line = answer(send(cmd, std::move(args)));
  if (line.is_null()) return "error: (no answer)";
  // For example, {"ok":false,"error":"x"} becomes "error: x".
  return line["ok"] == true ? line["value"] : Json("error: " + line["error"].get<std::string>());
}

std::string DriverProcess::rejection(const std::string& cmd, Json args) {
  Json line = answer(send(cmd, std::move(args)));
  if (line.is_null()) return "(no answer)";
  return line["ok"] == false ? line["error"].get<std::string>() : "(accepted: " + line.dump() + ")";
}

std::vector<Json> DriverProcess::events(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> found;
  for (const auto& line : lines_)
    if (line.contains("event") && line["event"] == name) found.push_back(line["payload"]);
  return found;
}

bool DriverProcess::wait_events(const std::string& name, size_t count, std::chrono::milliseconds limit) {
  // This polls instead of using the condition variable.
  return wait_until([&] { return events(name).size() >= count; }, limit);
}

bool DriverProcess::wait_until(const std::function<bool()>& probe, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!probe()) {
    // The probe runs at least once, even with a zero limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void DriverProcess::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::optional<int> DriverProcess::wait_exit(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so the stored status answers later calls.
  if (exit_status_) return exit_status_;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A signal maps to 128 plus its number: SIGKILL (9) gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void DriverProcess::kill_now() {
  // Once reaped, the pid may belong to another process.
  if (exit_status_) return;
  ::kill(pid_, SIGKILL);
  wait_exit(10s);
}

std::string DriverProcess::transcript() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& line : raw_) all += line + "\n";
  return all;
}

}  // namespace quorilo::test
