#pragma once
// The driver binary as a subprocess of a test: requests written to its
// standard input, answer and event lines collected from its output.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class DriverProcess {
 public:
  DriverProcess(const std::string& base, const std::filesystem::path& data_dir);
  ~DriverProcess();  // kills the driver when it still runs
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Writes one raw line to the driver.
  void send_line(const std::string& line);
  // Sends a command; answers its id.
  int64_t send(const std::string& cmd, Json args = Json::object());
  // The answer line of a request ({"id", "ok", "value" | "error"}); null on time-out.
  Json answer(int64_t id, std::chrono::milliseconds limit = 30s);
  // Sends and waits: the value, or the rejection text prefixed "error: ".
  Json call(const std::string& cmd, Json args = Json::object());
  std::string rejection(const std::string& cmd, Json args = Json::object());

  // Every event line so far with this name (their payloads).
  std::vector<Json> events(const std::string& name) const;
  // Waits until `count` events of the name have arrived.
  bool wait_events(const std::string& name, size_t count, std::chrono::milliseconds limit = 30s);
  // Calls `probe` until it answers true, or the limit passes.
  bool wait_until(const std::function<bool()>& probe, std::chrono::milliseconds limit = 60s);

  void close_input();
  // The exit status once the driver ended; none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 30s);
  void kill_now();  // SIGKILL
  // Every line read so far, for failure messages.
  std::string transcript() const;

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  int64_t next_id_ = 1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Json> lines_;
  std::vector<std::string> raw_;
  bool output_closed_ = false;
  std::optional<int> exit_status_;
};

}  // namespace quorilo::test
