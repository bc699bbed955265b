#pragma once
// The queue overview: one counter record per visible job of the bound
// account, the newest problem rows and the paused flag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "queue/queue_db.h"
#include "runtime/result.h"
#include "shared/worker_shared.h"

namespace quorilo {

// One job's counters over its rows that are not cancelled.
struct JobSummary {
  int64_t id = 0;
  std::string event_name;
  std::string source;
  std::string quality;
  std::optional<std::string> sub_event_name;
  bool watching = false;
  int64_t total = 0;
  int64_t in_gallery = 0;
  int64_t skipped = 0;
  int64_t failed = 0;            // failed without a photo id
  int64_t originals_failed = 0;  // failed with a photo id
  int64_t photos_held = 0;
  int64_t unsupported = 0;
  int64_t waiting = 0;
  int64_t originals_left = 0;
  int64_t originals_held = 0;
  int64_t originals_done = 0;
};

struct FailureEntry {
  int64_t job_id = 0;
  std::string name;
  std::string error;
};

void to_json(nlohmann::ordered_json& out, const JobSummary& job);
void to_json(nlohmann::ordered_json& out, const FailureEntry& failure);

// The bound account's visible jobs, newest first. Also read by the tray.
Result<std::vector<JobSummary>> job_summaries(QueueDb& db);

// The newest failed or held rows of the bound account's visible jobs.
Result<std::vector<FailureEntry>> recent_failures(sqlite3* db, int64_t limit);

// {"jobs": [...], "failures": [...], "paused": bool}
Result<nlohmann::ordered_json> queue_view(QueueDb& db, const WorkerShared& worker);

}  // namespace quorilo
