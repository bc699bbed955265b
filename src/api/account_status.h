#pragma once

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "queue/queue_db.h"
#include "shared/worker_shared.h"

namespace quorilo {

// The account and the program as the front end sees them: {"signed_in",
// "name", "email", "account_type", "user_id", "face_consent", "paused",
// "server"}. Binds the queue to the account the service names. Never fails.
nlohmann::ordered_json status(ApiClient& api, QueueDb& db, const WorkerShared& worker);

}  // namespace quorilo
