#include "worker/upload_permits.h"

#include <chrono>

namespace quorilo {

namespace {
// How often a wait for a permit looks at the stop signal.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
}  // namespace

std::optional<UploadPermit> UploadPermit::acquire(const std::shared_ptr<UploadPermits>& permits,
                                                  std::stop_token stop) {
  while (!stop.stop_requested())
    if (permits->try_acquire_for(kStopCheck)) return UploadPermit(permits);
  return std::nullopt;
}

}  // namespace quorilo
