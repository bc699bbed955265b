#pragma once
// A wake-one notifier that remembers one signal: a notify while nobody waits
// is kept (several collapse into one) and the next wait returns at once.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quorilo {

class WakeNotifier {
 public:
  void notify_one() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }

  // Waits for a signal at most `timeout`; true when a signal was consumed,
  // false on time-out or when `stop` was requested.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    bool got = cv_.wait_for(lock, stop, timeout, [&] { return signalled_; });
    if (got) signalled_ = false;
    return got;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool signalled_ = false;
};

}  // namespace quorilo
