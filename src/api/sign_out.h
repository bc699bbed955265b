#pragma once
// The person's sign-out: an act of this computer, in effect at once whatever
// the service and the network do; the service hears of it afterwards, best
// effort.

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "runtime/thread_pool.h"

namespace quorilo {

// Ends the session on this computer (ApiClient::sign_out_here), then tells
// the service in the background, as `log_out_old_session` does: nothing it
// answers reaches the session held, and a quit may cut it short. Answers
// null; rejects with the database's error when the unbinding fails, with
// the file and the reason when "session.json" could neither be deleted nor
// marked signed out, and with the reason when the keyring's copy could not
// be marked signed out (the rest of the sign-out is done all the same).
Result<nlohmann::ordered_json> sign_out(const ApiClientHandle& api, ThreadPool& background);

// Best effort: ends a session no longer held on the service (refreshing it
// once when the logout is refused, the pair then discarded). It goes
// through nobody's refresh lock and touches no session held; nothing is
// stored or reported.
void log_out_old_session(const ApiClient& api, const Session& old);
// The same on the task pool (nothing when there is no old session): a quit
// may cut it short, and nobody waits for it.
void log_out_in_background(const ApiClientHandle& api, ThreadPool& background, std::optional<Session> old);

}  // namespace quorilo
