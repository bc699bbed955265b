#pragma once
// The second pass of one photo: the untouched original file, sent to the
// photo the first pass created. It never fails towards its caller; every
// result ends up in the file's queue row.

#include <string>

#include "queue/claim.h"
#include "worker/upload_context.h"
#include "worker/upload_outcome.h"

namespace quorilo {

// The name the original is sent under: the last component of the path's
// bytes (U+FFFD for what is not UTF-8), or "photo.jpg" when it has none.
std::string original_file_name(const std::string& path);

// The row is `original_sending` when this starts; it ends in one queue transition.
void upload_original(const UploadCandidate& candidate, const UploadContext& ctx);

// What one attempt came to, applied as `apply_outcome` allows: only the
// service's taking the original counts once the pass's sign-in has ended.
void apply_original_outcome(const UploadContext& ctx, const UploadCandidate& candidate,
                            const OriginalOutcome& attempt);

}  // namespace quorilo
