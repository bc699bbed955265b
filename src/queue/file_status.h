#pragma once
// The statuses of a photo row and the SQL fragments several statements share.
// Every fragment spliced into a statement comes from here or from another
// constant of the program; values always travel as bound parameters.

#include <string_view>

namespace quorilo {

enum class FileStatus {
  Queued,           // waiting for its first upload
  Sending,          // first upload in flight
  OriginalWaiting,  // in the event; its original still to be sent
  OriginalSending,  // original upload in flight
  OriginalHeld,     // original waits: the job's original storage is full
  StorageHeld,      // first upload waits: photo storage is full
  Failed,
  Cancelled,
  Done,
  Skipped,
  Unsupported,
};

// The text stored in the `status` column.
std::string_view status_text(FileStatus status);

namespace sql {
// A row whose photo reached the event.
inline constexpr const char* kInGallery =
    "(f.status IN ('done','original_waiting','original_sending','original_held') "
    "OR (f.status='failed' AND f.photo_id IS NOT NULL))";
// Rows whose first pass is not over.
inline constexpr const char* kFirstPassStatuses = "('queued','sending')";
// Rows with an upload still to come or in flight.
inline constexpr const char* kActiveStatuses =
    "('queued','sending','original_waiting','original_sending')";
}  // namespace sql

}  // namespace quorilo
