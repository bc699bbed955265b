/*
 * Builds the front end's status record: every account field starts null and signed_in false beside
 * the pause flag and server address, and only a held session leads to "/auth/me", whose account
 * step binds the queue before the answer's fields are copied in.
 */
#include "api/account_status.h"

#include "api/json_read.h"
#include "queue/account.h"

namespace quorilo {

using Json = nlohmann::ordered_json;

nlohmann::ordered_json status(ApiClient& api, QueueDb& db, const WorkerShared& worker) {
  const std::string server = api.base_address();
  const bool paused = worker.paused.load();
  Json record = Json::object();
  record["signed_in"] = false;
  for (const char* key : {"name", "email", "account_type", "user_id", "face_consent"})
    record[key] = nullptr;
  record["paused"] = paused;
  record["server"] = server;

  if (!api.is_signed_in()) return record;
  // For the account signed in when the answer comes: one the person left
  // meanwhile is neither bound nor shown.
  auto me = api.fetch_me([&db](const std::string& id) { (void)bind_account(db, id); });
  if (!me) {
    // A failed lookup may have ended the session, for instance through a refused refresh, so
    // signed_in is read again rather than assumed.
    record["signed_in"] = api.is_signed_in();
    return record;
  }
  record["signed_in"] = true;
  // A non-object answer still counts as signed in, with its account fields left null.
  if (!me->is_object()) return record;
  read_account_fields(record, *me);
  return record;
}

void read_account_fields(Json& record, const Json& me) {
  auto text = [&](const char* key) {
    auto value = as_text(find_member(me, key));
    return value ? Json(*value) : Json(nullptr);
  };
  record["name"] = text("name");
  record["email"] = text("email");
  record["account_type"] = text("account_type");
  record["user_id"] = text("id");
  auto consent = as_bool(find_member(me, "face_processing_consent"));
  record["face_consent"] = consent ? Json(*consent) : Json(nullptr);
}

}  // namespace quorilo
