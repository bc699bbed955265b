/*
 * Runs the first pass for one photo. The file's readiness is checked in a blocking task, then the
 * quality is planned and the JPEG is prepared in a second blocking task. The photo is sent as a
 * multipart form to the event's upload endpoint, and the classified answer is applied through
 * PhotoEffects. When the plan sends the original later, an upload that yields a photo id moves the
 * row to await its original instead of finishing it. Every path ends in one queue transition, and
 * nothing is reported to the caller.
 */
#include "worker/photo_upload.h"

#include "platform/path_text.h"
#include "queue/audience.h"
#include "queue/transitions.h"
#include "worker/blocking_task.h"
#include "worker/pass_effects.h"
#include "worker/readiness.h"
#include "worker/upload_outcome.h"

namespace quorilo {

namespace {

const char* const kBlockingTaskFailed = "background task failed";

// The effects of each first-pass outcome; original_later decides whether a successful row waits
// for the second pass or finishes at once.
struct PhotoEffects {
  const UploadContext& ctx;
  const UploadCandidate& candidate;
  bool original_later;

  void operator()(const outcome::Uploaded& o) const {
    if (original_later)
      (void)await_original(*ctx.db, candidate.id, o.photo_id);
    else
      (void)finish_file(*ctx.db, candidate.id, FileStatus::Done, o.photo_id, std::nullopt);
  }
  // A skipped photo that comes with a photo id still waits for its original when one is planned;
  // without an id, or with no original planned, the row finishes as skipped with the reason.
  void operator()(const outcome::Skipped& o) const {
    if (o.photo_id && original_later)
      (void)await_original(*ctx.db, candidate.id, *o.photo_id);
    else
      (void)finish_file(*ctx.db, candidate.id, FileStatus::Skipped, o.photo_id, o.reason);
  }
  void operator()(const outcome::Failed& o) const {
    (void)finish_file(*ctx.db, candidate.id, FileStatus::Failed, std::nullopt, o.text);
  }
  void operator()(const outcome::Retry& o) const {
    (void)back_off_file(*ctx.db, candidate, o.text, unix_now());
  }
  void operator()(const outcome::Offline& o) const { wait_for_connection(ctx, candidate, o.text); }
  void operator()(const outcome::Busy& o) const { wait_while_busy(ctx, candidate, o.text); }
  void operator()(const outcome::StopJob& o) const { stop_whole_job(ctx, candidate.job_id, o.text); }
  // A full store during the first pass holds the job's waiting originals and marks its later ones
  // as held too, then holds this row itself.
  void operator()(const outcome::StorageFull& o) const {
    hold_job_originals(ctx, candidate.job_id, o.text, /*mark_full=*/true);
    (void)hold_for_storage(*ctx.db, candidate.id, o.text);
  }
};

UploadOutcome send_photo(const UploadContext& ctx, const UploadCandidate& candidate,
                         const PreparedPhoto& photo, const QualityPlan& plan) {
  MultipartForm form = photo_form(photo, plan, candidate);
  std::string content_type = form.content_type();
  auto body = std::make_shared<const std::string>(std::move(form).finish());
  auto answer = ctx.api->send_authorized(
      "POST", "/events/" + encode_path_segment(candidate.event_id) + "/photos/upload",
      RequestBody::raw(std::move(content_type), std::move(body)), ctx.sign_in);
  if (!answer) return classify_send_failure<UploadOutcome>(answer.error());
  // A success is classified from the answer's JSON; a refusal is classified by its status and
  // error, and whether an original was planned is also passed along.
  if (answer->is_success()) return classify_photo_accepted(read_json_answer(*answer));
  return classify_photo_refused(answer->status, error_from_answer(*answer), plan.original_later);
}

}  // namespace

QualityPlan plan_quality(const std::string& job_quality, const std::string& path, uint64_t size) {
  QualityPlan plan;
  // Examples: quality "original" for a JPEG within kLargestOriginal sends "original" with hd off;
  // the same quality for a non-JPEG or a larger file falls back to "hd" with hd on; "standard"
  // sends "standard" with hd off; any other quality keeps its own name with hd on.
  plan.original_later = job_quality == "original" && is_jpeg_path(path) && size <= kLargestOriginal;
  plan.effective_quality = job_quality == "original" && !plan.original_later ? "hd" : job_quality;
  plan.hd = !plan.original_later && plan.effective_quality != "standard";
  plan.quality_sent = plan.original_later ? "original" : plan.effective_quality;
  return plan;
}

MultipartForm photo_form(const PreparedPhoto& photo, const QualityPlan& plan,
                         const UploadCandidate& candidate) {
  MultipartForm form;
  // The JPEG bytes are viewed as characters without being copied.
  form.add_file("files", photo.file_name, jpeg_part_mime,
                std::string_view(reinterpret_cast<const char*>(photo.jpeg.data()), photo.jpeg.size()));
  form.add_text("quality", plan.quality_sent);
  if (plan.original_later) {
    form.add_flag("original_later");
    form.add_text("original_sha256", photo.original_sha256);
    form.add_text("original_size", std::to_string(photo.original_size));
  } else if (plan.effective_quality == "hd") {
    form.add_flag("hd");
  }
  if (photo.taken_at) form.add_text("client_taken_at", *photo.taken_at);
  if (photo.file_modified_at) form.add_text("client_file_modified_at", *photo.file_modified_at);
  if (candidate.sub_event_id) form.add_text("sub_event_id", *candidate.sub_event_id);
  Audience audience = split_audience(candidate.visibility, candidate.audience);
  // Visibility and audience are sent only when split_audience yields a visibility; each member id
  // becomes its own repeated "audience_user_ids" part.
  if (audience.visibility) {
    form.add_text("visibility", *audience.visibility);
    for (const auto& member : audience.member_ids) form.add_text("audience_user_ids", member);
  }
  return form;
}

void upload_photo(const UploadCandidate& candidate, const UploadContext& ctx) {
  QueueDb& db = *ctx.db;
  // An empty result means the background task failed, so the row only backs off and is tried again
  // later.
  auto readiness = run_blocking(*ctx.blocking, [path = candidate.path] { return check_file_ready(path); });
  if (!readiness) {
    (void)back_off_file(db, candidate, "The file couldn't be checked just now", unix_now());
    return;
  }
  switch (readiness->kind) {
    case FileReadiness::Kind::Link:
      (void)finish_file(db, candidate.id, FileStatus::Failed, std::nullopt,
                        "The file became a link to another file, so it wasn't sent");
      return;
    case FileReadiness::Kind::Missing:
      handle_missing_file(db, candidate, "file");
      return;
    case FileReadiness::Kind::Unavailable:
      (void)back_off_file(db, candidate, readiness->reason, unix_now());
      return;
    // Unlike the original pass, an incomplete file is not sent and is tried again later.
    case FileReadiness::Kind::Incomplete:
      (void)back_off_file(db, candidate, "The file looks incomplete (still being copied?)", unix_now());
      return;
    case FileReadiness::Kind::Ready:
      break;
  }

  QualityPlan plan = plan_quality(candidate.quality, candidate.path, readiness->size);
  // When the job's originals are already marked full, the row is held for storage before anything
  // is prepared.
  if (plan.original_later && job_originals_full(db, candidate.job_id)) {
    (void)hold_for_storage(db, candidate.id, "Photo storage is full: waiting for space or a bigger plan");
    return;
  }

  // Preparation opens the file by its bytes; a text that names no file reads
  // as one that is gone.
  auto prepared = run_blocking(*ctx.blocking, [path = path_bytes(candidate.path).value_or(""), hd = plan.hd] {
    return prepare_photo(path, hd);
  });
  if (!prepared) {
    (void)finish_file(db, candidate.id, FileStatus::Failed, std::nullopt,
                      std::string("couldn't prepare the photo (") + kBlockingTaskFailed + ")");
    return;
  }
  if (!*prepared) {
    const Error& error = prepared->error();
    // A preparation error that carries an OS error is treated as a read error and retried; any
    // other preparation error fails the file with its message.
    if (error.find_os_error())
      retry_after_read_error(db, candidate, "file", error);
    else
      (void)finish_file(db, candidate.id, FileStatus::Failed, std::nullopt, error.message());
    return;
  }

  // plan.original_later is passed on so that PhotoEffects chooses between awaiting the original
  // and finishing the row.
  apply_photo_outcome(ctx, candidate, send_photo(ctx, candidate, **prepared, plan), plan.original_later);
}

void apply_photo_outcome(const UploadContext& ctx, const UploadCandidate& candidate, const UploadOutcome& attempt,
                         bool original_later) {
  apply_outcome(ctx, candidate, attempt, PhotoEffects{ctx, candidate, original_later});
}

}  // namespace quorilo
