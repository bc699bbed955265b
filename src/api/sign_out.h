#pragma once

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "queue/queue_db.h"

namespace quorilo {

// Ends the session on this computer: tells the service (best effort), forgets
// the session everywhere and unbinds the queue's account. Answers null;
// rejects only with the database's error when the unbinding fails.
Result<nlohmann::ordered_json> sign_out(ApiClient& api, QueueDb& db);

}  // namespace quorilo
