#pragma once
// The first pass of one photo: readiness, quality, preparation, the
// multipart upload and the row's next status. It never fails towards its
// caller; every result ends up in the file's queue row.

#include <cstdint>
#include <string>

#include "imaging/prepare_photo.h"
#include "queue/claim.h"
#include "worker/multipart_form.h"
#include "worker/upload_context.h"
#include "worker/upload_outcome.h"

namespace quorilo {

// The largest original that follows the preview in a second pass: 95 MiB.
inline constexpr uint64_t kLargestOriginal = 99'614'720;

// What the job's quality comes to for one file.
struct QualityPlan {
  bool original_later = false;    // the original follows in a second pass
  std::string effective_quality;  // "original" falls back to "hd" when no original follows
  bool hd = false;                // the preparation's flag: 4032 px instead of 2048
  std::string quality_sent;
};

QualityPlan plan_quality(const std::string& job_quality, const std::string& path, uint64_t size);

// The upload form: the prepared JPEG, then the text parts the plan and the
// job call for.
MultipartForm photo_form(const PreparedPhoto& photo, const QualityPlan& plan,
                         const UploadCandidate& candidate);

// The row is `sending` when this starts; it ends in one queue transition.
void upload_photo(const UploadCandidate& candidate, const UploadContext& ctx);

// What one attempt came to, applied to the row (and, for some outcomes, to
// the whole job and every upload) as `apply_outcome` allows: only an answer
// saying that the service holds the photo counts once the pass's sign-in
// has ended.
void apply_photo_outcome(const UploadContext& ctx, const UploadCandidate& candidate, const UploadOutcome& attempt,
                         bool original_later);

}  // namespace quorilo
