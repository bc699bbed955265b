#pragma once
// What deep links leave for the front end to pick up: the event to open and
// the sign-in ticket. One mutex over both fields, held only to read, take or
// replace one of them; nothing of it survives a restart.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorilo {

struct PendingRequests {
  // A newly accepted link replaces what was waiting, read or not.
  void set_open_request(std::string event_id);
  void set_sign_in_ticket(std::string ticket);

  // Takes the event id to open; none is left behind.
  std::optional<std::string> take_open_request();
  // Forgets the waiting ticket, if any.
  void drop_sign_in_ticket();

  // The ticket commands copy, take and clear `sign_in_ticket` themselves,
  // always under `mutex`.
  std::mutex mutex;
  std::optional<std::string> open_request;
  std::optional<std::string> sign_in_ticket;
};

using PendingRequestsHandle = std::shared_ptr<PendingRequests>;

}  // namespace quorilo
