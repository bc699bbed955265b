#pragma once
// The finish announcer: reports the jobs whose photos are all through their
// first pass to the service ("gallery-ready" follows), and announces the jobs
// that are completely finished ("all-finished"). Runs inside the scheduler's
// cycle, so never two at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_client.h"
#include "queue/finished_jobs.h"
#include "queue/queue_db.h"
#include "shared/event_sink.h"
#include "shared/worker_shared.h"

namespace quorilo {

// The report's first retry delay, in seconds; every sign-in starts with it.
inline constexpr int64_t kFirstReportDelay = 60;

// One element of the report: the jobs of one event, visibility and audience.
struct FinishedBatch {
  std::vector<std::string> audience_user_ids;
  int64_t count = 0;
  std::string event_id;
  std::optional<std::string> visibility;  // none when absent or empty
};

// The batches of the summaries that added photos, in order of first appearance.
std::vector<FinishedBatch> build_batches(const std::vector<FinishedJobSummary>& jobs);

// {"batches": [...]}, members in alphabetical order.
nlohmann::ordered_json finished_report(const std::vector<FinishedBatch>& batches);

// The "all-finished" payload over the jobs that added, failed or held
// photos; none when no job did.
std::optional<nlohmann::ordered_json> all_finished_payload(const std::vector<FinishedJobSummary>& jobs);

// The retry delay after one more failed report: doubled, at most 1800 s.
int64_t next_report_delay(int64_t delay);

// Never fails towards its caller. The report goes out under `sign_in`, the
// one the bound account was learnt under, or waits for a later try; the
// page hears "gallery-ready" and "all-finished" only while that sign-in is
// held.
void announce_finished(WorkerShared& worker, const EventSink& sink, ApiClient& api, QueueDb& db,
                       SignIn sign_in);

}  // namespace quorilo
