#pragma once
// The stop signal of the keep-awake thread: the thread waits on the receiving
// end until the sending end is dropped. Nothing is ever sent on it.

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorilo {

class KeepAwakeChannel {
 public:
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  void wait_closed() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// The sending end: dropping it ends the waiting thread.
class KeepAwakeSender {
 public:
  explicit KeepAwakeSender(std::shared_ptr<KeepAwakeChannel> channel) : channel_(std::move(channel)) {}
  ~KeepAwakeSender() { channel_->close(); }
  KeepAwakeSender(const KeepAwakeSender&) = delete;
  KeepAwakeSender& operator=(const KeepAwakeSender&) = delete;

 private:
  std::shared_ptr<KeepAwakeChannel> channel_;
};

}  // namespace quorilo
