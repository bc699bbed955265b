#pragma once
// The effects that the first pass and the original pass share once an
// attempt is classified: the worker-wide hold-off and outage times, the waits
// for a connection or a busy service, and the job-wide stops and holds with
// their front-end events.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "queue/claim.h"
#include "worker/upload_context.h"
#include "worker/upload_outcome.h"

namespace quorilo {

// An answer decides something against a photo (or the job, or every upload)
// only while the sign-in it was sent under is held: `effects` runs checked
// and applied in one step. Once that sign-in has ended, whatever was
// answered, the row waits in its own account's job for that account's next
// sign-in instead, its tries untouched, and no hold-off starts.
void apply_while_signed_in(const UploadContext& ctx, const UploadCandidate& candidate,
                           const std::function<void()>& effects);

// Every outcome of a request that is neither a connection failure nor a busy
// answer ends the current outage.
void end_outage(WorkerShared& worker);

// Applies what one attempt of either pass came to with `effects` (a visitor
// of `Outcome`). An answer saying that the service holds what was sent
// counts whoever is signed in now; any other decides something, the end of
// an outage included, only while the pass's sign-in is held.
template <class Outcome, class Effects>
void apply_outcome(const UploadContext& ctx, const UploadCandidate& candidate, const Outcome& attempt,
                   const Effects& effects) {
  auto decide = [&] {
    if (!std::holds_alternative<outcome::Offline>(attempt) && !std::holds_alternative<outcome::Busy>(attempt))
      end_outage(*ctx.worker);
    std::visit(effects, attempt);
  };
  if (service_holds(attempt))
    decide();
  else
    apply_while_signed_in(ctx, candidate, decide);
}

// No connection: every upload waits `hold_off_seconds`, the outage starts
// (its first failure keeps its time), and the file waits for a connection.
void wait_for_connection(const UploadContext& ctx, const UploadCandidate& candidate,
                         const std::string& text);

// A busy service: the same hold-off, then the file counts a busy answer.
void wait_while_busy(const UploadContext& ctx, const UploadCandidate& candidate, const std::string& text);

// The service refused the whole job: its unsent rows fail with `text`;
// "job-stopped" tells the front end when any row changed.
void stop_whole_job(const UploadContext& ctx, int64_t job_id, const std::string& text);

// Holds the job's waiting originals for lack of storage (with `mark_full`
// the job's later originals too); "storage-full" when any row changed.
void hold_job_originals(const UploadContext& ctx, int64_t job_id, const std::string& text, bool mark_full);

}  // namespace quorilo
