#pragma once
// Stand-ins for the shell: an application handle and desktop notices that
// write down, in order, what the core asked of them.

#include <mutex>
#include <string>
#include <vector>

#include "lib/app_handle.h"
#include "lib/notices.h"

namespace quorilo::test {

// The calls a stand-in was asked for, in order; written from any thread.
class CallLog {
 public:
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 protected:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingApp : public AppHandle, public CallLog {
 public:
  void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
    record("emit " + name + " " + payload.dump());
  }
  void show_window() override { record("show"); }
  void unminimise_window() override { record("unminimise"); }
  void focus_window() override { record("focus"); }
  void hide_window() override { record("hide"); }
  void minimise_window() override { record("minimise"); }
  void quit(int exit_code) override { record("quit " + std::to_string(exit_code)); }
};

class RecordingNotices : public DesktopNotices {
 public:
  void show(const Notice& notice) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(notice);
  }
  std::vector<Notice> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<Notice> shown_;
};

}  // namespace quorilo::test
