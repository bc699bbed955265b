#pragma once
// What deep links leave for the front end to pick up: the event to open and
// the sign-in ticket. One mutex over both, held only to read, take or replace
// one field; nothing of it survives a restart.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorilo {

class PendingRequests {
 public:
  // A newly accepted link replaces what was waiting, read or not.
  void set_open_request(std::string event_id);
  void set_sign_in_ticket(std::string ticket);

  // Takes the event id to open; none is left behind.
  std::optional<std::string> take_open_request();

  // A copy of the waiting ticket; the ticket stays.
  std::optional<std::string> sign_in_ticket() const;
  // Takes the waiting ticket; none is left behind.
  std::optional<std::string> take_sign_in_ticket();
  // Forgets the waiting ticket, if any.
  void drop_sign_in_ticket();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> open_request_;
  std::optional<std::string> sign_in_ticket_;
};

using PendingRequestsHandle = std::shared_ptr<PendingRequests>;

}  // namespace quorilo
