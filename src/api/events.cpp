/*
 * Fetches the account's events as fixed-shape records, and creates sub-events. list_events
 * requires a JSON array and hands it to read_events, which fills each record through read_event,
 * with defaults for absent or mistyped values. Sub-event and member lists go through
 * read_id_name_list, which accepts each record in object or pair form. create_sub_event reads its
 * answer's "sub_event" with the same read_id_name.
 */
#include "api/events.h"

#include <optional>

#include "api/json_read.h"
#include "imaging/utf8_text.h"

namespace quorilo {

using Json = nlohmann::ordered_json;

namespace {

// The address of the plan page of the build's service, whatever base address
// the client was given.
std::string default_plans_url() {
  std::string origin = QUORILO_SERVICE_URL;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + "/subscription/plan";
}

// A sub-event or member: {"id": text, "name": text, …} or [id, name].
std::optional<Json> read_id_name(const Json& value) {
  std::optional<std::string> id, name;
  if (value.is_object()) {
    id = as_text(find_member(value, "id"));
    name = as_text(find_member(value, "name"));
  } else if (value.is_array() && value.size() == 2) {
    id = as_text(&value[0]);
    name = as_text(&value[1]);
  }
  // Any other shape, such as an array of three, or a non-text id or name, gives no record.
  if (!id || !name) return std::nullopt;
  Json record = Json::object();
  record["id"] = *id;
  record["name"] = *name;
  return record;
}

// The whole list, or an empty one when even one element is not a record.
Json read_id_name_list(const Json* value) {
  Json list = Json::array();
  // A missing member or a non-array value gives an empty list, not an error.
  if (!value || !value->is_array()) return list;
  for (const Json& element : *value) {
    auto record = read_id_name(element);
    if (!record) return Json::array();
    list.push_back(std::move(*record));
  }
  return list;
}

Json read_event(const Json& element, const std::string& id) {
  Json event = Json::object();
  event["id"] = id;
  event["name"] = as_text(find_member(element, "name")).value_or("Untitled");
  event["photo_count"] = as_i64(find_member(element, "photo_count")).value_or(0);
  for (const char* flag : {"originals_ok", "is_group", "sub_events_allowed"})
    event[flag] = as_bool(find_member(element, flag)).value_or(false);
  event["sub_events"] = read_id_name_list(find_member(element, "sub_events"));
  // value_or evaluates its argument even when the service sends its own address, so the default is
  // built for every event.
  event["plans_url"] = as_text(find_member(element, "plans_url")).value_or(default_plans_url());
  event["members"] = read_id_name_list(find_member(element, "members"));
  return event;
}

}  // namespace

Json read_events(const Json& elements) {
  Json events = Json::array();
  for (const Json& element : elements) {
    auto id = as_text(find_member(element, "id"));
    if (!id) continue;
    events.push_back(read_event(element, *id));
  }
  return events;
}

Result<Json> list_events(ApiClient& api) {
  auto answer = api.send_authorized("GET", "/uploader/events");
  if (!answer) return answer.error();
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  auto value = read_json_answer(*answer);
  if (!value) return value.error();
  if (!value->is_array()) return decoding_error();
  return read_events(*value);
}

Result<Json> create_sub_event(ApiClient& api, const std::string& event_id, const std::string& name) {
  // The event id is encoded as one path segment, so characters such as "/" stay inside it. Unicode
  // white space is trimmed from both ends of the name.
  auto answer = api.send_authorized("POST", "/events/" + encode_path_segment(event_id) + "/sub-events",
                                    RequestBody::json({{"name", std::string(trim_unicode_space(name))}}));
  if (!answer) return answer.error();
  if (!answer->is_success()) return Error(error_from_answer(*answer));
  auto value = read_json_answer(*answer);
  if (!value) return value.error();
  const Json* sub_event = find_member(*value, "sub_event");
  auto record = sub_event ? read_id_name(*sub_event) : std::nullopt;
  // A missing "sub_event" member and a malformed one give the same error.
  if (!record) return Error("unexpected answer");
  return std::move(*record);
}

}  // namespace quorilo
