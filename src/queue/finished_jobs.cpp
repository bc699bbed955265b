/*
 * Finds jobs ready to be announced and records what was announced. For each report, columns_of
 * picks the flag that marks a job as told, the counter of photos already reported and the statuses
 * that must be gone. finished_jobs_sql builds one grouped query from these. Per job it gives the
 * photos newly in the gallery, failures, held rows and originals. store_announced saves the
 * reported counts, and it sets the flag only when no row of the job is still pending.
 */
#include "queue/finished_jobs.h"

#include <algorithm>

#include "queue/account.h"
#include "queue/file_status.h"
#include "queue/row_reader.h"
#include "queue/statement.h"

namespace quorilo {

namespace {

struct ReportColumns {
  const char* flag;
  const char* counter;
  const char* pending;
};

ReportColumns columns_of(AnnounceReport report) {
  // The first-pass report waits only for queued and sending rows; the finished report also waits
  // for originals in flight or waiting.
  if (report == AnnounceReport::FirstPass) return {"notified", "notified_count", sql::kFirstPassStatuses};
  return {"finished_notified", "announced_count", sql::kActiveStatuses};
}

std::string finished_jobs_sql(const ReportColumns& c) {
  const std::string in_gallery = std::string("SUM(") + sql::kInGallery + ")";
  // New in the gallery is the current count less the counter saved by the last report: 12 in the
  // gallery with 8 already counted gives 4. A job with a watch folder is reported only after 120
  // seconds without activity.
  return "SELECT j.id, j.event_id, j.event_name, " + in_gallery + " - j." + c.counter + ", " + in_gallery +
         ", j.visibility, j.audience, SUM(f.original_sent) - j.announced_originals, "
         "SUM((f.status='failed' AND f.photo_id IS NULL) OR f.status='unsupported'), "
         "SUM(f.status IN ('original_held','storage_held')), SUM(f.original_sent) "
         "FROM jobs j JOIN files f ON f.job_id=j.id WHERE j." + c.flag + "=0 AND " + scope::kJobsAliased +
         " AND (j.watch_folder IS NULL OR j.last_activity <= strftime('%s','now') - 120) "
         "GROUP BY j.id HAVING SUM(f.status IN " + c.pending + ") = 0";
}

Result<FinishedJobSummary> read_finished_job(const Statement& stmt) {
  RowReader r(stmt);
  FinishedJobSummary job;
  job.job_id = r.integer(0);
  job.event_id = r.text(1);
  job.event_name = r.text(2);
  // Clamped at zero, so a gallery count that fell below the saved counter reports nothing new.
  job.new_in_gallery = std::max<int64_t>(0, r.sum(3));
  job.in_gallery = r.sum(4);
  job.visibility = r.optional_text(5);
  job.audience = r.optional_text(6);
  // Originals work the same way: 5 sent with 3 announced gives 2 new.
  job.new_originals = std::max<int64_t>(0, r.sum(7));
  job.failed = r.sum(8);
  job.held = r.sum(9);
  job.originals_sent = r.sum(10);
  return r.finish(std::move(job));
}

}  // namespace

Result<std::vector<FinishedJobSummary>> finished_jobs(QueueDb& db, AnnounceReport report) {
  const std::string sql = finished_jobs_sql(columns_of(report));
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return stmt.error();
  // Each row is read with read_finished_job, and a bad row fails the whole list.
  return read_all<FinishedJobSummary>(*stmt, read_finished_job);
}

Status store_announced(QueueDb& db, const FinishedJobSummary& job, AnnounceReport report) {
  auto conn = db.lock();
  // The flag is decided again at write time: a row added to the job after the read is still
  // pending, so the flag stays 0 and the job is reported again later.
  Result<int64_t> stored =
      report == AnnounceReport::FirstPass
          ? execute(conn,
                    std::string("UPDATE jobs SET notified_count=?2, notified=CASE WHEN EXISTS "
                                "(SELECT 1 FROM files f WHERE f.job_id=jobs.id AND f.status IN ") +
                        sql::kFirstPassStatuses + ") THEN 0 ELSE 1 END WHERE id=?1",
                    job.job_id, job.in_gallery)
          : execute(conn,
                    std::string("UPDATE jobs SET announced_count=?2, announced_originals=?3, "
                                "finished_notified=CASE WHEN EXISTS "
                                "(SELECT 1 FROM files f WHERE f.job_id=jobs.id AND f.status IN ") +
                        sql::kActiveStatuses + ") THEN 0 ELSE 1 END WHERE id=?1",
                    job.job_id, job.in_gallery, job.originals_sent);
  if (!stored) return stored.error();
  return {};
}

}  // namespace quorilo
