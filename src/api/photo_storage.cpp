/*
 * Calls the service's storage and face-consent endpoints with authorization: a failed send keeps
 * its error, a non-2xx answer becomes the error read from it, and a storage answer becomes a
 * two-element array.
 */
#include "api/photo_storage.h"

#include "api/json_read.h"

namespace quorilo {

using Json = nlohmann::ordered_json;

Result<Json> photo_storage(ApiClient& api) {
  auto answer = api.send_authorized("GET", "/auth/me/storage");
  if (!answer) return answer.error();
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  return read_storage_figures(*answer);
}

Result<Json> read_storage_figures(const HttpAnswer& answer) {
  auto value = read_json_answer(answer);
  if (!value) return value.error();
  // A missing member, a non-integer, or a value past the signed 64-bit range each becomes 0, so an
  // absent usage gives [limit, 0].
  auto figure = [&](const char* pointer) { return as_i64(find_pointer(*value, pointer)).value_or(0); };
  return Json::array({figure("/pricing_status/subscription/limits/storage_bytes"),
                      figure("/pricing_status/subscription/usage/storage_bytes")});
}

Result<Json> enable_face_detection(ApiClient& api) {
  auto answer = api.send_authorized("POST", "/uploader/face-consent", RequestBody::json(Json::object()));
  if (!answer) return answer.error();
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  return Json(nullptr);
}

}  // namespace quorilo
