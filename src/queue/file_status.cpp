/*
 * Maps each FileStatus to the text stored in the `status` column.
 */
#include "queue/file_status.h"

namespace quorilo {

std::string_view status_text(FileStatus status) {
  switch (status) {
    // These texts match the literals written into statements, such as 'sending' in the repairs of
    // claim.cpp.
    case FileStatus::Queued: return "queued";
    case FileStatus::Sending: return "sending";
    case FileStatus::OriginalWaiting: return "original_waiting";
    case FileStatus::OriginalSending: return "original_sending";
    case FileStatus::OriginalHeld: return "original_held";
    case FileStatus::StorageHeld: return "storage_held";
    case FileStatus::Failed: return "failed";
    case FileStatus::Cancelled: return "cancelled";
    case FileStatus::Done: return "done";
    case FileStatus::Skipped: return "skipped";
    case FileStatus::Unsupported: return "unsupported";
  }
  // Reached only by a value outside the enum, which is then stored as "queued".
  return "queued";
}

}  // namespace quorilo
