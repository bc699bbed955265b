/*
 * Carries out the effects that a classified upload attempt has on the worker's shared times, the
 * queue rows and the front-end event sink. Waiting for a connection or for a busy service first
 * sets the worker-wide hold-off and starts an outage if none is running. Stopping a job or holding
 * its originals changes the job's rows and sends an event only when rows changed.
 */
#include "worker/pass_effects.h"

#include "queue/transitions.h"
#include "runtime/timers.h"

namespace quorilo {

namespace {

void hold_off_all_uploads(const UploadContext& ctx) {
  int64_t now = unix_now();
  // The value is overwritten on every failure, so the latest failure sets how long all uploads
  // wait.
  ctx.worker->hold_off_until.exchange(now + ctx.timings.hold_off_seconds);
  int64_t none = 0;
  // The compare-exchange from 0 sets the time only when no outage is running. Example: failures at
  // 100 and 160 leave outage_since at 100.
  ctx.worker->outage_since.compare_exchange_strong(none, now);
}

void emit_job_event(const UploadContext& ctx, const char* name, int64_t job_id, const std::string& text) {
  nlohmann::ordered_json payload;
  payload["job"] = job_id;
  payload["message"] = text;
  (*ctx.sink)(name, payload);
}

// Example: the text "timed out" gives "Waiting for a connection (timed out)".
std::string waiting_for_connection(const std::string& text) { return "Waiting for a connection (" + text + ")"; }

void postpone_for_connection(const UploadContext& ctx, const UploadCandidate& candidate, const std::string& text) {
  (void)postpone_file(*ctx.db, candidate, waiting_for_connection(text), unix_now());
}

}  // namespace

void apply_while_signed_in(const UploadContext& ctx, const UploadCandidate& candidate,
                           const std::function<void()>& effects) {
  // When while_held reports that the sign-in is no longer held, the effects do not run, and the
  // row goes back to its own account with the signed-out text.
  if (!ctx.api->while_held(ctx.sign_in, effects))
    (void)return_to_its_account(*ctx.db, candidate, waiting_for_connection(kSignedOutText), unix_now());
}

// Zero is the value that both the compare-exchange above and awake_in_outage read as no outage.
void end_outage(WorkerShared& worker) { worker.outage_since.exchange(0); }

void wait_for_connection(const UploadContext& ctx, const UploadCandidate& candidate,
                         const std::string& text) {
  hold_off_all_uploads(ctx);
  postpone_for_connection(ctx, candidate, text);
}

void wait_while_busy(const UploadContext& ctx, const UploadCandidate& candidate, const std::string& text) {
  hold_off_all_uploads(ctx);
  (void)note_server_busy(*ctx.db, candidate, text, unix_now());
}

void stop_whole_job(const UploadContext& ctx, int64_t job_id, const std::string& text) {
  auto changed = stop_job(*ctx.db, job_id, text);
  // The event is sent only when the stop changed at least one row; a failed query or zero changed
  // rows sends nothing.
  if (changed && *changed > 0) emit_job_event(ctx, "job-stopped", job_id, text);
}

void hold_job_originals(const UploadContext& ctx, int64_t job_id, const std::string& text, bool mark_full) {
  auto changed = hold_originals(*ctx.db, job_id, text, mark_full);
  // As with stop_whole_job, "storage-full" is sent only when at least one row changed.
  if (changed && *changed > 0) emit_job_event(ctx, "storage-full", job_id, text);
}

}  // namespace quorilo
