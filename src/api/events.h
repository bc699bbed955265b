#pragma once
// The account's events, and new sub-events under one of them.

#include <string>

#include <nlohmann/json.hpp>

#include "api/api_client.h"

namespace quorilo {

// GET "/uploader/events": the events as EventSummary records {"id", "name",
// "photo_count", "originals_ok", "is_group", "sub_events_allowed",
// "sub_events", "plans_url", "members"}, in the service's order.
Result<nlohmann::ordered_json> list_events(ApiClient& api);

// The elements of the events answer as EventSummary records; elements
// without a text "id" are skipped.
nlohmann::ordered_json read_events(const nlohmann::ordered_json& elements);

// Creates a sub-event named `name` (white space trimmed) under the event;
// answers the service's {"id", "name"}.
Result<nlohmann::ordered_json> create_sub_event(ApiClient& api, const std::string& event_id,
                                                const std::string& name);

}  // namespace quorilo
