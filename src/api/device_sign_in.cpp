/*
 * Runs the device-code sign-in. start_sign_in posts the device label and checks the five-field
 * answer through read_link_start. The caller then calls poll_sign_in with the device code until it
 * answers something other than "pending". A granted poll stores the tokens through
 * store_new_session and notifies the worker's wakeup.
 */
#include "api/device_sign_in.h"

#include <cstdlib>

#include "api/json_read.h"

namespace quorilo {

using Json = nlohmann::ordered_json;

std::string device_name() {
  const char* name = std::getenv("COMPUTERNAME");
  if (!name) return "This computer";
  std::string value(name);
  // A value that lossy_utf8 would change is taken as not valid UTF-8, so the service never gets
  // replaced characters.
  if (lossy_utf8(value) != value) return "This computer";
  return value;
}

Result<std::optional<Session>> store_new_session(ApiClient& api, const TokenPair& pair, uint64_t sign_outs_before) {
  if (!pair.refresh_token) return Error("no refresh token in the answer");
  // The account-id cache is emptied before storing, so no id of a former account outlives the new
  // session.
  api.forget_account_id();
  return api.store_signed_in(pair, sign_outs_before);
}

Result<Json> read_link_start(const HttpAnswer& answer) {
  if (answer.body_error) return *answer.body_error;
  static const std::vector<std::string_view> kTexts = {"device_code", "user_code",
                                                       "verification_url_complete"};
  static const std::vector<std::string_view> kCounts = {"interval", "expires_in"};
  std::vector<std::string_view> fields = kTexts;
  fields.insert(fields.end(), kCounts.begin(), kCounts.end());
  auto value = parse_record(answer.body, fields);
  if (!value) return decoding_error();
  Json link = Json::object();
  for (auto key : kTexts) {
    auto text = as_text(find_member(*value, key));
    if (!text) return decoding_error();
    link[std::string(key)] = *text;
  }
  for (auto key : kCounts) {
    auto count = as_u64(find_member(*value, key));
    if (!count) return decoding_error();
    link[std::string(key)] = *count;
  }
  return link;
}

Result<Json> start_sign_in(ApiClient& api) {
  auto answer = post_unauthorized(api, "/auth/device/start", {{"device_label", device_name()}});
  if (!answer) return answer.error();
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  return read_link_start(*answer);
}

Result<Json> poll_sign_in(ApiClient& api, WorkerShared& worker, const std::string& device_code) {
  // Read before the request goes out, so a sign-out that lands while the request is in flight
  // makes the store fail rather than be undone.
  const uint64_t sign_outs = api.sign_outs();
  auto answer = post_unauthorized(api, "/auth/device/token", {{"device_code", device_code}});
  if (!answer) return answer.error();
  int status = answer->status;
  if (answer->is_success()) {
    auto pair = read_token_pair(*answer);
    if (!pair) return pair.error();
    if (auto stored = store_new_session(api, *pair, sign_outs); !stored) return stored.error();
    worker.wakeup.notify_one();
    return Json("done");
  }
  // Rate limiting and server errors are passing troubles, so the caller keeps polling.
  if (status == 429 || (status >= 500 && status <= 599)) return Json("pending");
  std::string sentence = error_from_answer(*answer);
  if (sentence == "authorization_pending") return Json("pending");
  if (sentence == "access_denied") return Json("denied");
  // Any other refusal, such as a lapsed or unknown code, ends the sign-in as expired.
  return Json("expired");
}

}  // namespace quorilo
