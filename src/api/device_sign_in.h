#pragma once
// Sign-in by device code: the program asks for a pair of codes, the user
// confirms the short one on the service's web site, and the program polls
// until the service hands over the tokens.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "shared/worker_shared.h"

namespace quorilo {

// The computer's name as the service shows it: "COMPUTERNAME" unchanged (an
// empty value included), "This computer" when it is unset or not UTF-8.
std::string device_name();

// The service's answer to the start of a device sign-in: all five keys
// required, each of its own type; anything else is a decoding error.
Result<nlohmann::ordered_json> read_link_start(const HttpAnswer& answer);

// Asks for the codes; answers {"device_code", "user_code",
// "verification_url_complete", "interval", "expires_in"}.
Result<nlohmann::ordered_json> start_sign_in(ApiClient& api);

// One poll: "pending", "done" (session stored, scheduler woken), "denied" or
// "expired", as a JSON string.
Result<nlohmann::ordered_json> poll_sign_in(ApiClient& api, WorkerShared& worker,
                                            const std::string& device_code);

// Stores the session of a granted sign-in: the account-id cache is emptied
// first; a pair without a refresh token is refused. `sign_outs_before` is
// `ApiClient::sign_outs()` as it was when the sign-in's request was sent:
// a sign-out since then stands, and the sign-in fails as signed out.
// Answers the session it replaced, if any.
Result<std::optional<Session>> store_new_session(ApiClient& api, const TokenPair& pair, uint64_t sign_outs_before);

}  // namespace quorilo
