#pragma once

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "queue/queue_db.h"
#include "shared/worker_shared.h"

namespace quorilo {

// The account and the program as the front end sees them: {"signed_in",
// "name", "email", "account_type", "user_id", "face_consent", "paused",
// "server"}. Binds the queue to the account the service names, for the
// sign-in held when it answers. Never fails.
nlohmann::ordered_json status(ApiClient& api, QueueDb& db, const WorkerShared& worker);

// Fills the account's fields of a status record ("name", "email",
// "account_type", "user_id", "face_consent") from the answer of "/auth/me";
// a field the answer does not give as its type is null.
void read_account_fields(nlohmann::ordered_json& record, const nlohmann::ordered_json& me);

}  // namespace quorilo
