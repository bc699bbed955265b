// Sign-in by device code and by ticket, token refresh and logout.
#include <algorithm>
#include <cctype>

#include "random_ids.h"
#include "service_state.h"

namespace quorilo::dev {
namespace {

// A device code can be exchanged within ten minutes of its start; expires_in reports this as 600
// seconds.
constexpr auto kDeviceCodeLifetime = std::chrono::minutes(10);
// The number of seconds the client is told to wait between polls of device_token.
constexpr int kPollInterval = 5;

// Every sign-in path answers with this shape. expires_in is always 3600, whatever the tokens are.
nlohmann::json token_answer(const Tokens& tokens) {
  return {{"access_token", tokens.access_token},
          {"refresh_token", tokens.refresh_token},
          {"token_type", "bearer"},
          {"expires_in", 3600}};
}

// The ticket if it is known and still valid; a used or stale one is gone.
const PendingTicket* live_ticket(DevService::State& state, const std::string& ticket) {
  auto found = state.tickets.find(ticket);
  if (found == state.tickets.end()) return nullptr;
  // Expiry is checked only on lookup, so a stale ticket stays in the map until someone asks for
  // it.
  if (found->second.expires <= Clock::now()) {
    state.tickets.erase(found);
    return nullptr;
  }
  return &found->second;
}

// The host and port the client reached the service by (a forwarder may stand
// in front of it), so that the approval page is offered at an address the
// client knows; the service's own when the Host header is not a plain one.
std::string public_host(const DevService::State& state, const Incoming& in) {
  std::string host = in.http.get_header_value("Host");
  bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
  });
  return plain ? host : "127.0.0.1:" + std::to_string(state.port);
}

}  // namespace

// Parsing throws no exceptions. Invalid JSON and any non-object value both give nullopt, so each
// handler checks a single case.
std::optional<nlohmann::json> json_object_body(const Incoming& in) {
  auto value = nlohmann::json::parse(in.body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A member that is missing or isn't a string, such as a number, counts as absent.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The code and the answer are built before the lock, because only auto-approval and the append
// touch shared state. With auto_approve set, the code starts out Approved for the primary account,
// so the first poll gets tokens at once.
Answer device_start(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  auto label = body ? text_member(*body, "device_label") : std::nullopt;
  if (!label) return Answer::detail(400, "device_label is required");
  DeviceCode code;
  code.device_code = random_token(32);
  code.user_code = random_user_code();
  code.device_label = *label;
  code.expires = Clock::now() + kDeviceCodeLifetime;
  std::string page = "http://" + public_host(state, in) + "/device";
  nlohmann::json answer = {
      {"device_code", code.device_code},
      {"user_code", code.user_code},
      {"verification_url", page},
      {"verification_url_complete", page + "?code=" + code.user_code},
      {"interval", kPollInterval},
      {"expires_in", std::chrono::seconds(kDeviceCodeLifetime).count()}};
  std::lock_guard lock(state.mutex);
  if (state.auto_approve) {
    code.stage = DeviceCode::Stage::Approved;
    code.account_id = primary_account().id;
  }
  state.device_codes.push_back(std::move(code));
  return Answer::json(200, answer);
}

Answer device_token(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  auto device_code = body ? text_member(*body, "device_code") : std::nullopt;
  if (!device_code) return Answer::detail(400, "device_code is required");
  std::lock_guard lock(state.mutex);
  // Codes are scanned in order. A used or expired match ends the search, and like no match at all
  // it answers expired_token.
  for (auto& code : state.device_codes) {
    if (code.device_code != *device_code) continue;
    if (code.stage == DeviceCode::Stage::Used || code.expires <= Clock::now()) break;
    switch (code.stage) {
      case DeviceCode::Stage::Pending:
        return Answer::detail(400, "authorization_pending");
      case DeviceCode::Stage::Declined:
        return Answer::detail(400, "access_denied");
      case DeviceCode::Stage::Approved:
        // The code is marked Used before tokens are issued, so polling again with it gives
        // expired_token.
        code.stage = DeviceCode::Stage::Used;
        return Answer::json(200, token_answer(state.issue_tokens_locked(code.account_id)));
      case DeviceCode::Stage::Used:
        break;
    }
  }
  return Answer::detail(400, "expired_token");
}

Answer ticket_peek(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  auto ticket = body ? text_member(*body, "ticket") : std::nullopt;
  std::lock_guard lock(state.mutex);
  // Peeking leaves a live ticket in place; only ticket_redeem removes one.
  const PendingTicket* pending = ticket ? live_ticket(state, *ticket) : nullptr;
  if (!pending) return Answer::detail(400, "expired");
  const Account& account = state.accounts.at(pending->account_id).account;
  return Answer::json(200, {{"account_id", account.id}, {"email", account.email}, {"name", account.name}});
}

Answer ticket_redeem(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  auto ticket = body ? text_member(*body, "ticket") : std::nullopt;
  if (body && !text_member(*body, "device_label")) return Answer::detail(400, "device_label is required");
  std::lock_guard lock(state.mutex);
  const PendingTicket* pending = ticket ? live_ticket(state, *ticket) : nullptr;
  if (!pending) return Answer::detail(400, "expired");
  // The account id is copied first because erasing the ticket invalidates pending.
  std::string account_id = pending->account_id;
  state.tickets.erase(*ticket);
  return Answer::json(200, token_answer(state.issue_tokens_locked(account_id)));
}

Answer token_refresh(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  auto refresh_token = body ? text_member(*body, "refresh_token") : std::nullopt;
  if (!refresh_token) return Answer::detail(400, "refresh_token is required");
  std::lock_guard lock(state.mutex);
  // An unknown refresh token, including one already exchanged, gets 401 so the client signs in
  // again.
  auto found = state.refresh_tokens.find(*refresh_token);
  if (found == state.refresh_tokens.end()) {
    return Answer::detail(401, "Session expired. Sign in again.");
  }
  // Refresh tokens are used once: the answer carries the next one.
  std::string account_id = found->second;
  state.refresh_tokens.erase(found);
  return Answer::json(200, token_answer(state.issue_tokens_locked(account_id)));
}

Answer logout(DevService::State& state, Incoming& in) {
  auto body = json_object_body(in);
  auto refresh_token = body ? text_member(*body, "refresh_token") : std::nullopt;
  std::lock_guard lock(state.mutex);
  // The refresh token is dropped only if it belongs to the calling account. The access token of
  // this call is always dropped, and 204 is sent even when nothing matched.
  if (refresh_token) {
    auto found = state.refresh_tokens.find(*refresh_token);
    if (found != state.refresh_tokens.end() && found->second == in.account_id) {
      state.refresh_tokens.erase(found);
    }
  }
  state.access_tokens.erase(in.access_token);
  return Answer::empty(204);
}

}  // namespace quorilo::dev
