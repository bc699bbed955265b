/*
 * Counts web-process deaths in a sliding window. Once a fourth death falls within 60 seconds, this
 * and every later call return false.
 */
#include "shell/page_restarts.h"

namespace quorilo {

bool PageRestarts::may_restart(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kSpan) recent_.pop_front();
  recent_.push_back(now);
  if (static_cast<int>(recent_.size()) > kLimit) given_up_ = true;
  return !given_up_;
}

}  // namespace quorilo
