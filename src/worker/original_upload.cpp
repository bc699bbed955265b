/*
 * Sends the untouched original of a photo that already exists on the service. The file is first
 * checked in a blocking task, then read in another blocking task into a multipart form under the
 * field "file". The form is posted to the photo's original endpoint, and the answer is turned into
 * one queue transition through apply_outcome and OriginalEffects. A failure before the request
 * backs the row off, fails it, or hands it to the missing-file handling.
 */
#include "worker/original_upload.h"

#include "imaging/photo_path.h"
#include "imaging/utf8_text.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "queue/transitions.h"
#include "worker/blocking_task.h"
#include "worker/multipart_form.h"
#include "worker/pass_effects.h"
#include "worker/readiness.h"
#include "worker/upload_outcome.h"

namespace quorilo {

namespace {

// The form, with the file read straight into it.
struct OriginalForm {
  std::string content_type;
  std::shared_ptr<const std::string> body;
};

Result<OriginalForm> read_original_form(const std::string& path_text) {
  // A text that names no file reads as one that is gone.
  const std::string path = path_bytes(path_text).value_or("");
  MultipartForm form;
  // The file's bytes are appended directly to the form body, so a large original is not held in a
  // second buffer; when the read fails, the partly built form is dropped.
  Status read = form.add_file_written("file", original_file_name(path), jpeg_part_mime,
                                      [&](std::string& body) { return append_whole_file(path, body); });
  if (!read) return read.error();
  // The content type is taken before finish, because finish consumes the form.
  std::string content_type = form.content_type();
  return OriginalForm{std::move(content_type), std::make_shared<const std::string>(std::move(form).finish())};
}

// One handler for each outcome the original pass can have. It holds references to the context and
// the candidate, so it is only used within the apply_outcome call.
struct OriginalEffects {
  const UploadContext& ctx;
  const UploadCandidate& candidate;

  // Only the row's state changes here; the photo id came from the first pass.
  void operator()(const outcome::Sent&) const { (void)mark_original_sent(*ctx.db, candidate.id); }
  // Unlike the first pass, mark_full is false, so only the job's waiting originals are held and
  // its later originals are not.
  void operator()(const outcome::StorageFull& o) const {
    hold_job_originals(ctx, candidate.job_id, o.text, /*mark_full=*/false);
  }
  void operator()(const outcome::Failed& o) const {
    (void)finish_file(*ctx.db, candidate.id, FileStatus::Failed, std::nullopt, "Original not added: " + o.text);
  }
  void operator()(const outcome::Retry& o) const {
    (void)back_off_file(*ctx.db, candidate, o.text, unix_now());
  }
  void operator()(const outcome::Offline& o) const { wait_for_connection(ctx, candidate, o.text); }
  void operator()(const outcome::Busy& o) const { wait_while_busy(ctx, candidate, o.text); }
  void operator()(const outcome::StopJob& o) const { stop_whole_job(ctx, candidate.job_id, o.text); }
};

OriginalOutcome send_original(const UploadContext& ctx, const UploadCandidate& candidate,
                              OriginalForm form) {
  std::string path = "/events/" + encode_path_segment(candidate.event_id) + "/photos/" +
                     encode_path_segment(candidate.photo_id.value_or("")) + "/original";
  auto answer = ctx.api->send_authorized("POST", path,
                                         RequestBody::raw(std::move(form.content_type), std::move(form.body)),
                                         ctx.sign_in);
  // A request that got no answer is classified by classify_send_failure; a successful status means
  // sent; any other status is classified together with the answer's error.
  if (!answer) return classify_send_failure<OriginalOutcome>(answer.error());
  if (answer->is_success()) return outcome::Sent{};
  return classify_original_refused(answer->status, error_from_answer(*answer));
}

}  // namespace

std::string original_file_name(const std::string& path) {
  auto name = path_file_name(path);
  return name ? utf8_lossy(*name) : "photo.jpg";
}

void upload_original(const UploadCandidate& candidate, const UploadContext& ctx) {
  QueueDb& db = *ctx.db;
  // An empty result means the background task itself failed rather than the check, so the row only
  // backs off.
  auto readiness = run_blocking(*ctx.blocking, [path = candidate.path] { return check_file_ready(path); });
  if (!readiness) {
    (void)back_off_file(db, candidate, "The original couldn't be checked just now", unix_now());
    return;
  }
  switch (readiness->kind) {
    // A file that turned into a link is failed for good rather than retried.
    case FileReadiness::Kind::Link:
      (void)finish_file(db, candidate.id, FileStatus::Failed, std::nullopt,
                        "Original not added: the file became a link to another file");
      return;
    case FileReadiness::Kind::Missing:
      handle_missing_file(db, candidate, "original");
      return;
    case FileReadiness::Kind::Unavailable:
      (void)back_off_file(db, candidate, readiness->reason, unix_now());
      return;
    // An incomplete file is still sent here, unlike in the first pass, which backs such a file
    // off.
    case FileReadiness::Kind::Incomplete:  // the service's own check decides on the bytes
    case FileReadiness::Kind::Ready:
      break;
  }

  auto form = run_blocking(*ctx.blocking, [path = candidate.path] { return read_original_form(path); });
  // A failed background task is turned into an ordinary read error, so both cases go through
  // retry_after_read_error.
  Result<OriginalForm> read = form ? std::move(*form) : Result<OriginalForm>(Error("background task failed"));
  if (!read) {
    retry_after_read_error(db, candidate, "original", read.error());
    return;
  }

  apply_original_outcome(ctx, candidate, send_original(ctx, candidate, std::move(*read)));
}

void apply_original_outcome(const UploadContext& ctx, const UploadCandidate& candidate,
                            const OriginalOutcome& attempt) {
  // Through apply_outcome, every outcome except one where the service holds the original takes
  // effect only while ctx.sign_in is still held.
  apply_outcome(ctx, candidate, attempt, OriginalEffects{ctx, candidate});
}

}  // namespace quorilo
