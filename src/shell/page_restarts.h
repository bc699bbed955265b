#pragma once
// How often the page is loaded again after its web process died: a page
// whose process keeps dying (a crash while loading, memory it cannot have)
// would otherwise reload for ever.

#include <chrono>
#include <deque>

namespace quorilo {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // At most this many reloads within any span of this length.
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // The web process died at `now`: true when the page may load again, false
  // once it died more than `kLimit` times within `kSpan` (and from then on).
  bool may_restart(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
  bool given_up_ = false;
};

}  // namespace quorilo
