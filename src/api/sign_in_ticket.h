#pragma once
// Sign-in by a ticket from the service's web site (a deep link): redeemed at
// once when signed out; when signed in, the ticket's account is compared with
// the signed-in one and switching is left to the user.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "queue/queue_db.h"
#include "shared/worker_shared.h"

namespace quorilo {

// The pending sign-in ticket, a field of the pending requests guarded by
// their mutex; each operation holds the mutex for itself alone.
struct PendingTicket {
  std::mutex& mutex;
  std::optional<std::string>& ticket;

  std::optional<std::string> copy() const;
  std::optional<std::string> take() const;
  // Clears the ticket only while it is still `sent`: a ticket that a newer
  // deep link stored meanwhile stays for the next call.
  void clear_if(const std::string& sent) const;
};

// Which account a ticket signs in.
struct HandoffAccount {
  std::string account_id;
  std::string email;
  std::optional<std::string> name;
};

// Exchanges the ticket for a session and stores it.
Status redeem_ticket(ApiClient& api, const std::string& ticket, const std::string& device_label);
// Asks which account the ticket belongs to; changes nothing.
Result<HandoffAccount> peek_ticket(ApiClient& api, const std::string& ticket);
// Best effort: ends a replaced session on the service (refreshing it once
// when the logout is refused); nothing is stored or reported.
void log_out_old_session(ApiClient& api, const Session& old);

// {"kind","name","email","message"}: "none", "same", "different",
// "signed_in", "expired" or "error".
nlohmann::ordered_json use_sign_in_ticket(ApiClient& api, WorkerShared& worker,
                                          const PendingTicket& pending);
// Switches to the ticket's account; rejects only when unbinding the queue fails.
Result<nlohmann::ordered_json> accept_sign_in_ticket(ApiClient& api, QueueDb& db,
                                                     WorkerShared& worker,
                                                     const PendingTicket& pending);

}  // namespace quorilo
