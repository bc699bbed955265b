/*
 * Each method locks the shared mutex for one read or write of a single field. `take_open_request`
 * swaps in nothing, so a second take returns none.
 */
#include "lib/pending_requests.h"

#include <utility>

namespace quorilo {

void PendingRequests::set_open_request(std::string event_id) {
  std::lock_guard lock(mutex);
  open_request = std::move(event_id);
}

void PendingRequests::set_sign_in_ticket(std::string ticket) {
  std::lock_guard lock(mutex);
  sign_in_ticket = std::move(ticket);
}

std::optional<std::string> PendingRequests::take_open_request() {
  std::lock_guard lock(mutex);
  return std::exchange(open_request, std::nullopt);
}

void PendingRequests::drop_sign_in_ticket() {
  std::lock_guard lock(mutex);
  sign_in_ticket.reset();
}

}  // namespace quorilo
