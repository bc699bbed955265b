#pragma once
// Sign-in by a ticket from the service's web site (a deep link): redeemed at
// once when signed out; when signed in, the ticket's account is compared with
// the signed-in one and switching is left to the user.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "runtime/thread_pool.h"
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

// The answer naming a ticket's account: "account_id" and "email" texts,
// "name" a text, null or absent.
Result<HandoffAccount> read_handoff_account(const HttpAnswer& answer);

// Exchanges the ticket for a session and stores it; answers the session it
// replaced, if any.
Result<std::optional<Session>> redeem_ticket(ApiClient& api, const std::string& ticket,
                                             const std::string& device_label);
// Asks which account the ticket belongs to; changes nothing.
Result<HandoffAccount> peek_ticket(ApiClient& api, const std::string& ticket);

// {"kind","name","email","message"}: "none", "same", "different",
// "signed_in", "expired" or "error".
nlohmann::ordered_json use_sign_in_ticket(ApiClient& api, WorkerShared& worker,
                                          const PendingTicket& pending);
// Switches to the ticket's account: the redeem's session replaces the old
// one (the queue unbound in the same step) and the answer comes at once;
// the old one is logged out in the background, on `background`.
nlohmann::ordered_json accept_sign_in_ticket(const ApiClientHandle& api, WorkerShared& worker,
                                             const PendingTicket& pending, ThreadPool& background);

}  // namespace quorilo
