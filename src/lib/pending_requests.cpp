#include "lib/pending_requests.h"

#include <utility>

namespace quorilo {

void PendingRequests::set_open_request(std::string event_id) {
  std::lock_guard lock(mutex_);
  open_request_ = std::move(event_id);
}

void PendingRequests::set_sign_in_ticket(std::string ticket) {
  std::lock_guard lock(mutex_);
  sign_in_ticket_ = std::move(ticket);
}

std::optional<std::string> PendingRequests::take_open_request() {
  std::lock_guard lock(mutex_);
  return std::exchange(open_request_, std::nullopt);
}

std::optional<std::string> PendingRequests::sign_in_ticket() const {
  std::lock_guard lock(mutex_);
  return sign_in_ticket_;
}

std::optional<std::string> PendingRequests::take_sign_in_ticket() {
  std::lock_guard lock(mutex_);
  return std::exchange(sign_in_ticket_, std::nullopt);
}

void PendingRequests::drop_sign_in_ticket() {
  std::lock_guard lock(mutex_);
  sign_in_ticket_.reset();
}

}  // namespace quorilo
