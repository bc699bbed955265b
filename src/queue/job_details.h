#pragma once
// The problem files of one job, worst first, for the job's detail view.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

struct ProblemFile {
  std::string name;
  std::string path;
  std::string kind;  // "failed", "original_not_sent", "held_photo", "held", "unsupported", "skipped", "stopped", "waiting"
  std::string reason;
};

void to_json(nlohmann::ordered_json& out, const ProblemFile& file);

// At most 5001 rows, whatever account the job belongs to; an unknown id answers [].
Result<nlohmann::ordered_json> job_details(QueueDb& db, int64_t job_id);

}  // namespace quorilo
