/*
 * Builds the queue overview as JSON. job_summaries runs one grouped query over the bound account's
 * visible jobs, and read_job_summary turns each row into counters. recent_failures lists the
 * newest failed or held rows. queue_view joins both with the worker's paused flag, and the to_json
 * overloads write the records.
 */
#include "queue/queue_view.h"

#include "platform/path_text.h"
#include "queue/account.h"
#include "queue/file_status.h"
#include "queue/row_reader.h"
#include "queue/statement.h"

namespace quorilo {

namespace {

constexpr int64_t kRecentFailures = 50;

// Cancelled rows are filtered in the join condition, not in WHERE, so a job whose rows are all
// cancelled, or that has none, still appears with COUNT(f.id) of 0 and every SUM NULL.
std::string job_summaries_sql() {
  return std::string(
             "SELECT j.id, j.event_name, j.source, j.quality, j.watch_folder IS NOT NULL, j.sub_event_name, "
             "COUNT(f.id), SUM(") + sql::kInGallery + "), SUM(f.status='skipped'), "
         "SUM(f.status='failed' AND f.photo_id IS NULL), SUM(f.status IN " + sql::kFirstPassStatuses + "), "
         "SUM(f.status IN ('original_waiting','original_sending')), SUM(f.status='original_held'), "
         "SUM(f.original_sent), SUM(f.status='unsupported'), SUM(f.status='failed' AND f.photo_id IS NOT NULL), "
         "SUM(f.status='storage_held') "
         "FROM jobs j LEFT JOIN files f ON f.job_id = j.id AND f.status != 'cancelled' "
         "WHERE j.hidden = 0 AND " + scope::kJobsAliased + " GROUP BY j.id ORDER BY j.id DESC";
}

// The indexes follow the SELECT list in order, so a column added to the query shifts every later
// index here.
Result<JobSummary> read_job_summary(const Statement& stmt) {
  RowReader r(stmt);
  JobSummary job;
  job.id = r.integer(0);
  job.event_name = r.text(1);
  job.source = r.text(2);
  job.quality = r.text(3);
  job.watching = r.integer(4) != 0;
  job.sub_event_name = r.optional_text(5);
  job.total = r.integer(6);
  job.in_gallery = r.sum(7);
  job.skipped = r.sum(8);
  job.failed = r.sum(9);
  job.waiting = r.sum(10);
  job.originals_left = r.sum(11);
  job.originals_held = r.sum(12);
  // Adds up the original_sent column rather than counting a status.
  job.originals_done = r.sum(13);
  job.unsupported = r.sum(14);
  job.originals_failed = r.sum(15);
  job.photos_held = r.sum(16);
  return r.finish(std::move(job));
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const JobSummary& job) {
  out = nlohmann::ordered_json::object();
  out["id"] = job.id;
  out["event_name"] = job.event_name;
  out["source"] = job.source;
  out["quality"] = job.quality;
  // An absent sub-event is written as JSON null rather than left out, so every object has the same
  // keys in the same order.
  out["sub_event_name"] = job.sub_event_name ? nlohmann::ordered_json(*job.sub_event_name) : nullptr;
  out["watching"] = job.watching;
  out["total"] = job.total;
  out["in_gallery"] = job.in_gallery;
  out["skipped"] = job.skipped;
  out["failed"] = job.failed;
  out["originals_failed"] = job.originals_failed;
  out["photos_held"] = job.photos_held;
  out["unsupported"] = job.unsupported;
  out["waiting"] = job.waiting;
  out["originals_left"] = job.originals_left;
  out["originals_held"] = job.originals_held;
  out["originals_done"] = job.originals_done;
}

void to_json(nlohmann::ordered_json& out, const FailureEntry& failure) {
  out = nlohmann::ordered_json::object();
  out["job_id"] = failure.job_id;
  out["name"] = failure.name;
  out["error"] = failure.error;
}

Result<std::vector<JobSummary>> job_summaries(QueueDb& db) {
  // The text is built on the first call and reused, and the lock is held for the whole read.
  static const std::string sql = job_summaries_sql();
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return stmt.error();
  return read_all<JobSummary>(*stmt, read_job_summary);
}

// Takes a bare connection, so the caller holds the lock, as queue_view does.
Result<std::vector<FailureEntry>> recent_failures(sqlite3* db, int64_t limit) {
  static const std::string sql =
      std::string("SELECT f.job_id, f.path, COALESCE(f.error, '') FROM files f JOIN jobs j ON j.id=f.job_id "
                  "WHERE f.status IN ('failed','original_held','storage_held') AND j.hidden=0 AND ") +
      scope::kJobsAliased + " ORDER BY f.id DESC LIMIT ?1";
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(limit);
  return read_all<FailureEntry>(*stmt, [](const Statement& row) {
    RowReader r(row);
    FailureEntry failure;
    failure.job_id = r.integer(0);
    failure.name = file_name_of(r.text(1));
    failure.error = r.text(2);
    return r.finish(std::move(failure));
  });
}

Result<nlohmann::ordered_json> queue_view(QueueDb& db, const WorkerShared& worker) {
  auto jobs = job_summaries(db);
  if (!jobs) return jobs.error();
  // This read takes the lock after job_summaries has released it, so a change can land between the
  // two reads.
  Result<std::vector<FailureEntry>> failures = [&] {
    auto conn = db.lock();
    return recent_failures(conn, kRecentFailures);
  }();
  if (!failures) return failures.error();
  nlohmann::ordered_json view = nlohmann::ordered_json::object();
  view["jobs"] = *jobs;
  view["failures"] = *failures;
  // The paused flag comes from memory, not from the stored setting.
  view["paused"] = worker.paused.load();
  return view;
}

}  // namespace quorilo
