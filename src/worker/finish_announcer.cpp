#include "worker/finish_announcer.h"

#include <algorithm>
#include <cstdio>

#include "queue/audience.h"
#include "queue/claim.h"
#include "runtime/timers.h"

namespace quorilo {

namespace {

constexpr int64_t kLongestReportDelay = 1800;

// A 5xx or 429 answer is a failure to retry; every other answer counts as
// reported, whatever its status.
std::optional<Error> report_failure(const Result<HttpAnswer>& answer) {
  if (!answer) return answer.error();
  int status = answer->status;
  if ((status >= 500 && status <= 599) || status == 429) return Error(error_from_answer(*answer));
  return std::nullopt;
}

void send_first_pass_report(WorkerShared& worker, const EventSink& sink, ApiClient& api, QueueDb& db,
                            SignIn sign_in) {
  if (unix_now() < worker.announce_next_try.load()) return;
  // Read while the sign-in is held, so that they are the jobs of the account
  // bound under it, whatever is bound by the time the report goes out.
  std::optional<std::vector<FinishedJobSummary>> jobs;
  api.while_held(sign_in, [&] {
    auto waiting = count_waiting_files(db);
    if (!waiting || *waiting != 0) return;
    auto found = finished_jobs(db, AnnounceReport::FirstPass);
    if (found && !found->empty()) jobs = std::move(*found);
  });
  if (!jobs) return;

  auto batches = build_batches(*jobs);
  if (!batches.empty()) {
    auto answer =
        api.send_authorized("POST", "/uploader/finished", RequestBody::json(finished_report(batches)), sign_in);
    if (auto failure = report_failure(answer)) {
      // A report cut short because its sign-in ended says nothing of the
      // service: it is sent again under that account's next sign-in.
      api.while_held(sign_in, [&] {
        int64_t delay = worker.announce_delay.load();
        worker.announce_next_try.exchange(unix_now() + delay);
        worker.announce_delay.exchange(next_report_delay(delay));
        std::fprintf(stderr, "uploads finished (next try in %lld s): %s\n", static_cast<long long>(delay),
                     failure->message().c_str());
      });
      return;
    }
  }
  // The service took the report, whoever is signed in now; the page hears of
  // it only while the sign-in it went out under is held.
  worker.announce_delay.exchange(kFirstReportDelay);
  for (const auto& job : *jobs) (void)store_announced(db, job, AnnounceReport::FirstPass);
  int64_t added = 0;
  for (const auto& batch : batches) added += batch.count;
  nlohmann::ordered_json payload;
  payload["added"] = added;
  api.while_held(sign_in, [&] { sink("gallery-ready", payload); });
}

void announce_all_finished(const EventSink& sink, QueueDb& db) {
  auto pending = count_pending_files(db);
  if (!pending || *pending != 0) return;
  auto jobs = finished_jobs(db, AnnounceReport::Final);
  if (!jobs || jobs->empty()) return;
  for (const auto& job : *jobs) (void)store_announced(db, job, AnnounceReport::Final);
  if (auto payload = all_finished_payload(*jobs)) sink("all-finished", *payload);
}

}  // namespace

std::vector<FinishedBatch> build_batches(const std::vector<FinishedJobSummary>& jobs) {
  std::vector<FinishedBatch> batches;
  for (const auto& job : jobs) {
    if (job.new_in_gallery <= 0) continue;
    Audience audience = split_audience(job.visibility, job.audience);
    auto same_key = [&](const FinishedBatch& b) {
      return b.event_id == job.event_id && b.visibility == audience.visibility &&
             b.audience_user_ids == audience.member_ids;
    };
    if (auto it = std::find_if(batches.begin(), batches.end(), same_key); it != batches.end())
      it->count += job.new_in_gallery;
    else
      batches.push_back({std::move(audience.member_ids), job.new_in_gallery, job.event_id,
                         std::move(audience.visibility)});
  }
  return batches;
}

nlohmann::ordered_json finished_report(const std::vector<FinishedBatch>& batches) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& batch : batches) {
    nlohmann::ordered_json item;
    item["audience_user_ids"] = batch.audience_user_ids;
    item["count"] = batch.count;
    item["event_id"] = batch.event_id;
    item["visibility"] = batch.visibility ? nlohmann::ordered_json(*batch.visibility) : nullptr;
    list.push_back(std::move(item));
  }
  nlohmann::ordered_json report;
  report["batches"] = std::move(list);
  return report;
}

std::optional<nlohmann::ordered_json> all_finished_payload(const std::vector<FinishedJobSummary>& jobs) {
  int64_t added = 0, originals = 0, failed = 0, held = 0;
  std::vector<std::string> events;
  bool any = false;
  for (const auto& job : jobs) {
    if (job.new_in_gallery <= 0 && job.failed <= 0 && job.held <= 0) continue;
    any = true;
    added += job.new_in_gallery;
    originals += job.new_originals;
    failed += job.failed;
    held += job.held;
    if (std::find(events.begin(), events.end(), job.event_name) == events.end())
      events.push_back(job.event_name);
  }
  if (!any) return std::nullopt;
  nlohmann::ordered_json payload;
  payload["added"] = added;
  payload["events"] = events;
  payload["failed"] = failed;
  payload["held"] = held;
  payload["originals"] = originals;
  return payload;
}

int64_t next_report_delay(int64_t delay) {
  return delay >= kLongestReportDelay / 2 ? kLongestReportDelay : 2 * delay;
}

void announce_finished(WorkerShared& worker, const EventSink& sink, ApiClient& api, QueueDb& db,
                       SignIn sign_in) {
  send_first_pass_report(worker, sink, api, db, sign_in);
  // Of the account bound under that sign-in, and told to its page alone.
  api.while_held(sign_in, [&] { announce_all_finished(sink, db); });
}

}  // namespace quorilo
