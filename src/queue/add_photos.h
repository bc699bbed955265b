#pragma once
// Turning the user's choice into a job with its photo rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queue/queue_db.h"
#include "runtime/result.h"
#include "shared/worker_shared.h"

namespace quorilo {

struct AddPhotosRequest {
  std::string event_id;
  std::string event_name;
  std::string quality;  // "standard", "hd" or "original"; anything else is "standard"
  std::vector<std::string> files;
  std::vector<std::string> unsupported;
  std::string source;
  std::optional<std::string> watch_folder;
  std::optional<std::string> sub_event_id;
  std::optional<std::string> sub_event_name;
  std::optional<std::string> visibility;  // "faces", "restricted" or none
  std::vector<std::string> audience_ids;
};

// Inserts the job and its rows for the bound account in one transaction and
// wakes the scheduler; answers the number of paths in `files`.
Result<int64_t> add_photos(QueueDb& db, WorkerShared& worker, const AddPhotosRequest& request);

// Inserts `queued` rows for the photos; a path the job already has is
// ignored. Runs inside the caller's lock and transaction. Answers the rows inserted.
Result<int64_t> insert_photos(sqlite3* db, int64_t job_id, const std::vector<std::string>& paths);

// Records image files that will not be sent as `unsupported` rows of the job;
// runs inside the caller's lock and transaction. Answers the rows inserted.
Result<int64_t> insert_unsupported(sqlite3* db, int64_t job_id, const std::vector<std::string>& paths);

}  // namespace quorilo
