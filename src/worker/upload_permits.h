#pragma once
// The scheduler's three upload permits. A permit is an owned token: whoever
// holds it returns it by dropping it, on every path, unwinding included.

#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <utility>

namespace quorilo {

inline constexpr int kUploadPermits = 3;
using UploadPermits = std::counting_semaphore<kUploadPermits>;

class UploadPermit {
 public:
  UploadPermit(UploadPermit&& other) noexcept : permits_(std::move(other.permits_)) {}
  UploadPermit& operator=(UploadPermit&&) = delete;
  UploadPermit(const UploadPermit&) = delete;
  ~UploadPermit() { give_back(); }

  void give_back() {
    if (auto permits = std::exchange(permits_, nullptr)) permits->release();
  }

  // Takes one permit, waiting while all are out; none when `stop` is
  // requested first.
  static std::optional<UploadPermit> acquire(const std::shared_ptr<UploadPermits>& permits,
                                             std::stop_token stop);

 private:
  explicit UploadPermit(std::shared_ptr<UploadPermits> permits) : permits_(std::move(permits)) {}
  std::shared_ptr<UploadPermits> permits_;
};

}  // namespace quorilo
