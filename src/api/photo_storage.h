#pragma once

#include <nlohmann/json.hpp>

#include "api/api_client.h"

namespace quorilo {

// [limit, usage] of the account's photo storage in bytes; a figure the
// service does not give as a signed 64-bit integer is 0.
Result<nlohmann::ordered_json> photo_storage(ApiClient& api);
// The figures of a successful storage answer, as photo_storage gives them.
Result<nlohmann::ordered_json> read_storage_figures(const HttpAnswer& answer);

// Records the account's consent to face detection; answers null.
Result<nlohmann::ordered_json> enable_face_detection(ApiClient& api);

}  // namespace quorilo
