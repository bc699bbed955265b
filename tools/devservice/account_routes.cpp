// The account, its storage figures, its events and sub-events, and the
// face-detection consent.
#include "random_ids.h"
#include "service_state.h"

namespace quorilo::dev {
namespace {

// The limit is measured with std::string::size, so it counts bytes of the name, not characters.
constexpr std::size_t kLongestSubEventName = 120;

// The array is created explicitly, so an empty list is sent as [] rather than null.
nlohmann::json named_ids(const std::vector<NamedId>& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& item : list) array.push_back({{"id", item.id}, {"name", item.name}});
  return array;
}

nlohmann::json event_json(const Event& event) {
  nlohmann::json object = {{"id", event.id},
                           {"name", event.name},
                           {"photo_count", event.photo_count},
                           {"originals_ok", event.originals_ok},
                           {"is_group", event.is_group},
                           {"sub_events_allowed", event.sub_events_allowed},
                           {"sub_events", named_ids(event.sub_events)},
                           {"members", named_ids(event.members)}};
  // The key is left out entirely when plans_url is unset, rather than sent as null.
  if (event.plans_url) object["plans_url"] = *event.plans_url;
  return object;
}

}  // namespace

Answer me(DevService::State& state, Incoming& in) {
  std::lock_guard lock(state.mutex);
  const Account& account = state.accounts.at(in.account_id).account;
  // An unset consent goes out as JSON null and a set one as its boolean, so the client can tell
  // "never asked" from an answer.
  nlohmann::json consent = account.face_processing_consent
                               ? nlohmann::json(*account.face_processing_consent)
                               : nlohmann::json();
  return Answer::json(200, {{"id", account.id},
                            {"name", account.name},
                            {"email", account.email},
                            {"account_type", account.account_type},
                            {"face_processing_consent", consent}});
}

Answer my_storage(DevService::State& state, Incoming& in) {
  std::lock_guard lock(state.mutex);
  const AccountData& data = state.accounts.at(in.account_id);
  // The plan and status are always reported as an active pro subscription. Only the limit and the
  // usage come from the account.
  nlohmann::json subscription = {{"plan", "pro"},
                                 {"status", "active"},
                                 {"limits", {{"storage_bytes", data.storage_limit}}},
                                 {"usage", {{"storage_bytes", data.storage_used()}}}};
  return Answer::json(200, {{"pricing_status", {{"subscription", subscription}}}});
}

Answer list_events(DevService::State& state, Incoming& in) {
  std::lock_guard lock(state.mutex);
  nlohmann::json array = nlohmann::json::array();
  for (const auto& event : state.accounts.at(in.account_id).events) array.push_back(event_json(event));
  return Answer::json(200, array);
}

Answer create_sub_event(DevService::State& state, Incoming& in) {
  // The body is parsed before the lock is taken. The checks then run in order, so an unknown event
  // (404) or disabled sub-events (403) win over a missing or overlong name (400).
  auto body = json_object_body(in);
  auto name = body ? text_member(*body, "name") : std::nullopt;
  std::lock_guard lock(state.mutex);
  Event* event = state.accounts.at(in.account_id).find_event(in.ids[0]);
  if (!event) return Answer::detail(404, "Event not found");
  if (!event->sub_events_allowed) return Answer::detail(403, "Sub-events are not enabled for this event");
  if (!name || name->empty()) return Answer::detail(400, "Give the sub-event a name");
  if (name->size() > kLongestSubEventName) return Answer::detail(400, "That name is too long");
  // Each call appends a new entry with a random id, so sending the same name twice makes two
  // sub-events.
  NamedId created{random_uuid(), *name};
  event->sub_events.push_back(created);
  return Answer::json(201, {{"sub_event", {{"id", created.id}, {"name", created.name}}}});
}

Answer face_consent(DevService::State& state, Incoming& in) {
  std::lock_guard lock(state.mutex);
  // This call can only set consent to true, and repeating it changes nothing.
  state.accounts.at(in.account_id).account.face_processing_consent = true;
  return Answer::empty(204);
}

}  // namespace quorilo::dev
