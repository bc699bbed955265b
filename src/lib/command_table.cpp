/*
 * Maps each front-end command to a small adapter. The adapter reads its arguments out of
 * CommandArgs by key, calls the matching service or queue function with the shared handles from
 * AppState, and turns the outcome into JSON. The keys and accessors each adapter uses must match
 * the ArgSpec keys and kinds in the table, or CommandArgs::get throws at run time. app_commands
 * builds the table once as a function-local static and returns it by reference. Commands that only
 * report success answer JSON null through null_or_error.
 */
#include "lib/command_table.h"

#include <utility>

#include "api/account_status.h"
#include "api/api_client.h"
#include "api/device_sign_in.h"
#include "api/events.h"
#include "api/photo_storage.h"
#include "api/sign_in_ticket.h"
#include "api/sign_out.h"
#include "queue/add_photos.h"
#include "queue/job_details.h"
#include "queue/queue_edits.h"
#include "queue/queue_view.h"
#include "queue/scan.h"

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

// Success carries no value for the page, so it becomes JSON null; a failure passes its error on
// unchanged.
Result<Json> null_or_error(const Status& status) {
  if (!status) return status.error();
  return Json(nullptr);
}

// Hands the ticket commands the pending record's mutex together with its ticket field.
PendingTicket pending_ticket(const AppState& state) {
  return PendingTicket{state.pending->mutex, state.pending->sign_in_ticket};
}

// Service client and account.

Result<Json> status(const CommandInput& in) { return quorilo::status(*in.state->api, *in.state->db, *in.state->worker); }
Result<Json> start_sign_in(const CommandInput& in) { return quorilo::start_sign_in(*in.state->api); }
Result<Json> poll_sign_in(const CommandInput& in) {
  return quorilo::poll_sign_in(*in.state->api, *in.state->worker, in.args.text("deviceCode"));
}
Result<Json> sign_out(const CommandInput& in) { return quorilo::sign_out(in.state->api, in.runtime.tasks()); }
Result<Json> list_events(const CommandInput& in) { return quorilo::list_events(*in.state->api); }
Result<Json> create_sub_event(const CommandInput& in) {
  return quorilo::create_sub_event(*in.state->api, in.args.text("eventId"), in.args.text("name"));
}
Result<Json> photo_storage(const CommandInput& in) { return quorilo::photo_storage(*in.state->api); }
Result<Json> enable_face_detection(const CommandInput& in) { return quorilo::enable_face_detection(*in.state->api); }
Result<Json> use_sign_in_ticket(const CommandInput& in) {
  return quorilo::use_sign_in_ticket(*in.state->api, *in.state->worker, pending_ticket(*in.state));
}
Result<Json> accept_sign_in_ticket(const CommandInput& in) {
  return quorilo::accept_sign_in_ticket(in.state->api, *in.state->worker, pending_ticket(*in.state),
                                        in.runtime.tasks());
}

// Picking and adding photos. The scan walks folders, so it runs on the
// blocking pool; it needs no state and so also answers before set-up ends.

Result<Json> scan_photos(const CommandInput& in) {
  // The paths vector is copied into the closure, so the job holds its own copy rather than a
  // reference into the caller's arguments; a failure of the pool run is answered before the scan
  // result is converted.
  auto scanned = in.runtime.blocking().run([paths = in.args.texts("paths")] { return quorilo::scan_photos(paths); });
  if (!scanned) return scanned.error();
  return Json(*scanned);
}

Result<Json> add_photos(const CommandInput& in) {
  const CommandArgs& a = in.args;
  // Aggregate initialisation binds by position, so this order must follow AddPhotosRequest's field
  // order, whatever the argument names say.
  AddPhotosRequest request{a.text("eventId"),       a.text("eventName"),         a.text("quality"),
                           a.texts("files"),        a.texts("unsupported"),      a.text("source"),
                           a.optional_text("watchFolder"), a.optional_text("subEventId"),
                           a.optional_text("subEventName"), a.optional_text("visibility"),
                           a.texts("audienceIds")};
  auto added = quorilo::add_photos(*in.state->db, *in.state->worker, request);
  if (!added) return added.error();
  return Json(*added);
}

// The queue's views and edits.

Result<Json> queue_view(const CommandInput& in) { return quorilo::queue_view(*in.state->db, *in.state->worker); }
Result<Json> job_details(const CommandInput& in) { return quorilo::job_details(*in.state->db, in.args.integer("jobId")); }
Result<Json> set_paused(const CommandInput& in) {
  return null_or_error(quorilo::set_paused(*in.state->db, *in.state->worker, in.args.boolean("paused")));
}
Result<Json> retry_failed(const CommandInput& in) {
  // An absent or null jobId reaches retry_failed as an empty optional.
  return null_or_error(quorilo::retry_failed(*in.state->db, *in.state->worker, in.args.optional_integer("jobId")));
}
Result<Json> cancel_job(const CommandInput& in) {
  return null_or_error(quorilo::cancel_job(*in.state->db, in.args.integer("jobId")));
}
Result<Json> stop_watching(const CommandInput& in) {
  return null_or_error(quorilo::stop_watching(*in.state->db, in.args.integer("jobId")));
}
Result<Json> clear_finished(const CommandInput& in) { return null_or_error(quorilo::clear_finished(*in.state->db)); }

// Deep-link requests waiting for the page.

Result<Json> take_open_request(const CommandInput& in) {
  auto id = in.state->pending->take_open_request();
  // No waiting request is not an error: the page receives JSON null.
  return id ? Json(*id) : Json(nullptr);
}

Result<Json> drop_sign_in_ticket(const CommandInput& in) {
  in.state->pending->drop_sign_in_ticket();
  return Json(nullptr);
}

using K = ArgKind;
constexpr Runs kTask = Runs::Task;
constexpr Runs kMain = Runs::MainThread;

}  // namespace

const std::vector<CommandSpec>& app_commands() {
  // Built on the first call under C++'s thread-safe static initialisation. The router takes the
  // first matching name, so names must stay unique. Queue views and edits run on the main thread;
  // service calls and the scan run as tasks. scan_photos alone takes no state, so it can answer
  // before set-up registers AppState.
  static const std::vector<CommandSpec> commands{
      {"status", kTask, true, {}, status},
      {"start_sign_in", kTask, true, {}, start_sign_in},
      {"poll_sign_in", kTask, true, {{"deviceCode", K::Text}}, poll_sign_in},
      {"sign_out", kTask, true, {}, sign_out},
      {"list_events", kTask, true, {}, list_events},
      {"create_sub_event", kTask, true, {{"eventId", K::Text}, {"name", K::Text}}, create_sub_event},
      {"photo_storage", kTask, true, {}, photo_storage},
      {"enable_face_detection", kTask, true, {}, enable_face_detection},
      {"use_sign_in_ticket", kTask, true, {}, use_sign_in_ticket},
      {"accept_sign_in_ticket", kTask, true, {}, accept_sign_in_ticket},
      {"scan_photos", kTask, false, {{"paths", K::Texts}}, scan_photos},
      {"add_photos",
       kTask,
       true,
       {{"eventId", K::Text},
        {"eventName", K::Text},
        {"quality", K::Text},
        {"files", K::Texts},
        {"unsupported", K::Texts},
        {"source", K::Text},
        {"watchFolder", K::OptionalText},
        {"subEventId", K::OptionalText},
        {"subEventName", K::OptionalText},
        {"visibility", K::OptionalText},
        {"audienceIds", K::Texts}},
       add_photos},
      {"queue_view", kMain, true, {}, queue_view},
      {"job_details", kMain, true, {{"jobId", K::Integer}}, job_details},
      {"set_paused", kMain, true, {{"paused", K::Boolean}}, set_paused},
      {"retry_failed", kMain, true, {{"jobId", K::OptionalInteger}}, retry_failed},
      {"cancel_job", kMain, true, {{"jobId", K::Integer}}, cancel_job},
      {"stop_watching", kMain, true, {{"jobId", K::Integer}}, stop_watching},
      {"clear_finished", kMain, true, {}, clear_finished},
      {"take_open_request", kMain, true, {}, take_open_request},
      {"drop_sign_in_ticket", kMain, true, {}, drop_sign_in_ticket},
  };
  // The reference stays valid for the rest of the program, which CommandRouter relies on by
  // storing it.
  return commands;
}

}  // namespace quorilo
