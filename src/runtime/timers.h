#pragma once
// Timed waits that end early when the runtime is stopping.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace quorilo {

// Sleeps for `duration`; false when `stop` was requested before it elapsed.
template <class Rep, class Period>
bool sleep_for(std::chrono::duration<Rep, Period> duration, std::stop_token stop = {}) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

// The system clock in whole Unix seconds, rounded down; a clock before 1970 reads as 0.
inline int64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<int64_t>(secs);
}

inline int64_t unix_now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

}  // namespace quorilo
