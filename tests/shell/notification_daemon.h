#pragma once
// The notification-daemon stand-in as a child process of a test: started on
// the session bus, it records every notice it is sent.

#include <gio/gio.h>

#include <csignal>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quorilo::test {

class NotificationDaemon {
 public:
  // Starts the stand-in and waits until it owns the daemon's name. A stuck
  // one takes notices and answers none until `recover`.
  enum class Mode { answering, stuck };
  explicit NotificationDaemon(Mode mode = Mode::answering) {
    GError* error = nullptr;
    process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, QUORILO_NOTIFICATION_STAND_IN,
                                record_file().c_str(), mode == Mode::stuck ? "--stuck" : nullptr, nullptr);
    if (!process_) {
      ADD_FAILURE() << "could not start the notification stand-in: " << error->message;
      g_error_free(error);
      return;
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    EXPECT_STREQ(line, "ready") << "the stand-in ended before it owned the name";
    g_free(line);
    g_object_unref(out);
  }
  ~NotificationDaemon() {
    if (!process_) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  NotificationDaemon(const NotificationDaemon&) = delete;
  NotificationDaemon& operator=(const NotificationDaemon&) = delete;

  // Answers the calls it holds and behaves again.
  void recover() { g_subprocess_send_signal(process_, SIGUSR1); }

  // Every notice it was sent so far, oldest first.
  std::vector<nlohmann::json> notices() const {
    std::vector<nlohmann::json> out;
    std::string text = std::filesystem::exists(record_file()) ? read_file(record_file()) : "";
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    return out;
  }

 private:
  std::filesystem::path record_file() const { return dir_ / "notices.jsonl"; }

  TempDir dir_;
  GSubprocess* process_ = nullptr;
};

}  // namespace quorilo::test
