/*
 * Handles a pending sign-in ticket. When nobody is signed in the ticket is redeemed for a session
 * at once. Otherwise the code peeks at the ticket's account: it drops the ticket when that is the
 * current account, and reports any other account so the front end can ask before
 * accept_sign_in_ticket redeems it. PendingTicket holds the ticket under a mutex; copy leaves it
 * pending, take removes it, and clear_if drops it only while it is still the one sent. Every
 * result is a JSON object whose kind is none, signed_in, same, different, expired or error.
 */
#include "api/sign_in_ticket.h"

#include "api/device_sign_in.h"
#include "api/json_read.h"
#include "api/sign_out.h"

namespace quorilo {

using Json = nlohmann::ordered_json;

std::optional<std::string> PendingTicket::copy() const {
  std::lock_guard lock(mutex);
  return ticket;
}

std::optional<std::string> PendingTicket::take() const {
  std::lock_guard lock(mutex);
  std::optional<std::string> taken;
  // Swapping leaves the ticket empty, so a second take answers none.
  taken.swap(ticket);
  return taken;
}

void PendingTicket::clear_if(const std::string& sent) const {
  std::lock_guard lock(mutex);
  // A ticket that arrived while the sent one was in flight differs from it and stays pending.
  if (ticket == sent) ticket.reset();
}

namespace {

const char* kExpired = "expired";

Json outcome(const char* kind, std::optional<std::string> name = std::nullopt,
             std::optional<std::string> email = std::nullopt,
             std::optional<std::string> message = std::nullopt) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  // All four keys are always present, null where no text is given, and they keep the order set
  // here because ordered_json keeps insertion order.
  Json out = Json::object();
  out["kind"] = kind;
  out["name"] = text_or_null(name);
  out["email"] = text_or_null(email);
  out["message"] = text_or_null(message);
  return out;
}

// A failed peek or redeem, as the front end is told of it.
Json failure_outcome(const Error& error) {
  // Matches the marker post_ticket_call puts in place of an HTTP 400; the front end gets kind
  // expired with no message.
  if (error.message() == kExpired) return outcome(kExpired);
  return outcome("error", std::nullopt, std::nullopt, error.message());
}

// The ticket calls share their status rule: 400 means the ticket expired.
Result<HttpAnswer> post_ticket_call(ApiClient& api, const std::string& path, const Json& body) {
  auto answer = post_unauthorized(api, path, body);
  if (!answer) return answer.error();
  // Checked before is_success, so a 400 becomes the expired marker instead of the service's own
  // error.
  if (answer->status == 400) return Error(kExpired);
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  return answer;
}

}  // namespace

Result<HandoffAccount> read_handoff_account(const HttpAnswer& answer) {
  // A body that failed to arrive is reported with its own error before any parsing.
  if (answer.body_error) return *answer.body_error;
  auto value = parse_record(answer.body, {"account_id", "email", "name"});
  if (!value) return decoding_error();
  auto account_id = as_text(find_member(*value, "account_id"));
  auto email = as_text(find_member(*value, "email"));
  if (!account_id || !email) return decoding_error();
  HandoffAccount account{*account_id, *email, std::nullopt};
  // name may be missing or null (no name), but when present it must be a string; account_id and
  // email are required.
  if (const auto* name = find_member(*value, "name"); name && !name->is_null()) {
    if (!name->is_string()) return decoding_error();
    account.name = name->get<std::string>();
  }
  return account;
}

Result<std::optional<Session>> redeem_ticket(ApiClient& api, const std::string& ticket,
                                             const std::string& device_label) {
  // The count is taken before the request goes out and is passed to store_new_session with the new
  // tokens.
  const uint64_t sign_outs = api.sign_outs();
  auto answer = post_ticket_call(api, "/auth/device/redeem",
                                 {{"ticket", ticket}, {"device_label", device_label}});
  if (!answer) return answer.error();
  auto pair = read_token_pair(*answer);
  if (!pair) return pair.error();
  return store_new_session(api, *pair, sign_outs);
}

Result<HandoffAccount> peek_ticket(ApiClient& api, const std::string& ticket) {
  auto answer = post_ticket_call(api, "/auth/device/handoff/peek", {{"ticket", ticket}});
  if (!answer) return answer.error();
  return read_handoff_account(*answer);
}

Json use_sign_in_ticket(ApiClient& api, WorkerShared& worker, const PendingTicket& pending) {
  // Copied, not taken: a ticket for another account stays pending until accept_sign_in_ticket
  // takes it.
  auto ticket = pending.copy();
  if (!ticket) return outcome("none");

  if (!api.is_signed_in()) {
    // Cleared before redeeming, so a failed redeem leaves no ticket for this function to send
    // again.
    pending.clear_if(*ticket);
    if (auto redeemed = redeem_ticket(api, *ticket, device_name()); !redeemed)
      return failure_outcome(redeemed.error());
    worker.wakeup.notify_one();
    return outcome("signed_in");
  }

  auto account = peek_ticket(api, *ticket);
  if (!account) {
    pending.clear_if(*ticket);
    return failure_outcome(account.error());
  }
  auto current = api.current_account_id();
  // With no current account id the ticket counts as different.
  if (current && *current == account->account_id) {
    pending.clear_if(*ticket);
    return outcome("same");
  }
  // The ticket stays pending for the front end's decision.
  return outcome("different", account->name, account->email);
}

Json accept_sign_in_ticket(const ApiClientHandle& api, WorkerShared& worker, const PendingTicket& pending,
                           ThreadPool& background) {
  // Taken before redeeming, so the ticket is gone whether the redeem succeeds or fails.
  auto ticket = pending.take();
  if (!ticket) return outcome("none");
  auto redeemed = redeem_ticket(*api, *ticket, device_name());
  if (!redeemed) return failure_outcome(redeemed.error());
  // The redeem's store ended the old sign-in and unbound the queue; the
  // session it replaced is logged out without anyone waiting for it.
  log_out_in_background(api, background, std::move(*redeemed));
  worker.wakeup.notify_one();
  return outcome("signed_in");
}

}  // namespace quorilo
