#pragma once
// The jobs whose uploads are over, for the finish announcer, and what it
// stores back once it has reported them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

// The two reports the finish announcer makes. Each names its own flag and
// counter columns and its pending statuses; no caller passes SQL text.
enum class AnnounceReport {
  FirstPass,  // the photos are in the event: `notified`, `notified_count`
  Final,      // originals included: `finished_notified`, `announced_count`
};

struct FinishedJobSummary {
  int64_t job_id = 0;
  std::string event_id;
  std::string event_name;
  int64_t new_in_gallery = 0;  // in the gallery now minus what was last announced, at least 0
  int64_t in_gallery = 0;
  std::optional<std::string> visibility;
  std::optional<std::string> audience;
  int64_t new_originals = 0;  // originals sent minus those last announced, at least 0
  int64_t failed = 0;         // failed without photo id, and unsupported
  int64_t held = 0;           // original_held or storage_held
  int64_t originals_sent = 0;
};

// The bound account's jobs not yet announced for `report`, with at least one
// row, none pending for it, and not watched or quiet for 120 s.
Result<std::vector<FinishedJobSummary>> finished_jobs(QueueDb& db, AnnounceReport report);

// Stores the announced counts; the flag becomes 1 only when none of the
// job's rows is pending for the report at this moment.
Status store_announced(QueueDb& db, const FinishedJobSummary& job, AnnounceReport report);

}  // namespace quorilo
