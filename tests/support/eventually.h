#pragma once
// Waiting in tests for something that another thread brings about.

#include <chrono>
#include <thread>

namespace quorilo::test {

// Polls `done` until it holds or `limit` passes; answers its last value.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quorilo::test
