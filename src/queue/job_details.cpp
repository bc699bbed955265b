/*
 * Lists one job's problem rows as JSON for its detail view. job_details runs one query under the
 * database lock, read_problem_file turns each row into a ProblemFile with a display name and a
 * kind from problem_kind, and to_json writes each record when the vector is converted.
 */
#include "queue/job_details.h"

#include "platform/path_text.h"
#include "queue/row_reader.h"
#include "queue/statement.h"

namespace quorilo {

namespace {

// A failed row that already has a photo id only lost its original, so it gets "original_not_sent".
// "done" reaches here only with an error, because the query keeps no other done rows. Queued and
// original_waiting rows with an error fall through to "waiting".
std::string problem_kind(const std::string& status, bool has_photo) {
  if (status == "failed") return has_photo ? "original_not_sent" : "failed";
  if (status == "done") return "original_not_sent";
  if (status == "storage_held") return "held_photo";
  if (status == "original_held") return "held";
  if (status == "unsupported") return "unsupported";
  if (status == "skipped") return "skipped";
  if (status == "cancelled") return "stopped";
  return "waiting";
}

// Column positions follow the SELECT: path, status, error or '', and whether photo_id is set.
Result<ProblemFile> read_problem_file(const Statement& stmt) {
  RowReader r(stmt);
  ProblemFile file;
  file.path = r.text(0);
  const std::string status = r.text(1);
  file.reason = r.text(2);
  const bool has_photo = r.integer(3) != 0;
  file.name = file_name_of(file.path);
  file.kind = problem_kind(status, has_photo);
  return r.finish(std::move(file));
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ProblemFile& file) {
  out = nlohmann::ordered_json::object();
  out["name"] = file.name;
  out["path"] = file.path;
  out["kind"] = file.kind;
  out["reason"] = file.reason;
}

Result<nlohmann::ordered_json> job_details(QueueDb& db, int64_t job_id) {
  static constexpr const char* kSql =
      "SELECT path, status, COALESCE(error, ''), photo_id IS NOT NULL FROM files "
      "WHERE job_id=?1 AND (status IN ('unsupported','skipped','failed','original_held','storage_held','cancelled') "
      "OR (status='done' AND error IS NOT NULL) "
      "OR (status IN ('queued','original_waiting') AND error IS NOT NULL)) "
      "ORDER BY CASE status WHEN 'failed' THEN 0 WHEN 'storage_held' THEN 1 WHEN 'original_held' THEN 1 "
      "WHEN 'unsupported' THEN 2 WHEN 'skipped' THEN 4 WHEN 'cancelled' THEN 5 ELSE 3 END, path "
      "LIMIT 5001";
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn, kSql);
  if (!stmt) return stmt.error();
  stmt->bind_all(job_id);
  auto files = read_all<ProblemFile>(*stmt, read_problem_file);
  if (!files) return files.error();
  return nlohmann::ordered_json(*files);
}

}  // namespace quorilo
