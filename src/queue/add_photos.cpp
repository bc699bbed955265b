/*
 * Turns an AddPhotosRequest into a `jobs` row with its `files` rows. job_row_of first cleans up
 * the request's quality, watch folder, sub-event and visibility without touching the database.
 * add_photos then, under the queue's lock, refuses when `me` holds no account, and otherwise
 * inserts the job for the bound account, its photo rows and its unsupported rows in one
 * transaction. Only after the lock is released does it wake the worker. insert_photos and
 * insert_unsupported share insert_each, which reuses one prepared statement for every path.
 */
#include "queue/add_photos.h"

#include <sys/stat.h>

#include "platform/path_text.h"
#include "queue/audience.h"
#include "queue/statement.h"

namespace quorilo {

namespace {

constexpr const char* kNoPhotos = "No JPEG or PNG photos found there.";
constexpr const char* kNotSignedIn = "Not signed in yet: wait a moment and try again.";
constexpr const char* kNotSent =
    "Not a JPEG or PNG: the app sends JPEG and PNG photos for now. Upload it from the website, or export it "
    "as a JPEG.";

// The job row's values, decided before the database is touched.
struct JobRow {
  std::string quality;
  std::optional<std::string> watch_folder;
  std::optional<std::string> sub_event_id;
  std::optional<std::string> sub_event_name;
  std::optional<std::string> visibility;
  std::optional<std::string> audience;
};

// A path that has no byte form, or cannot be stat'ed, counts as no folder; stat follows links, so
// a link to a folder counts as a folder.
bool is_directory(const std::string& path) {
  struct stat st;
  const auto bytes = path_bytes(path);
  return bytes && ::stat(bytes->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

JobRow job_row_of(const AddPhotosRequest& request) {
  JobRow row;
  // Anything but exactly "original" or "hd" is stored as "standard", so "HD" or "" becomes
  // "standard".
  row.quality = request.quality == "original" || request.quality == "hd" ? request.quality : "standard";
  // A watch folder that is not a directory at this moment is dropped, and the job is stored
  // without one.
  if (request.watch_folder && is_directory(*request.watch_folder)) row.watch_folder = request.watch_folder;
  // The sub-event is kept only with a non-empty id and a name; otherwise both columns stay empty.
  if (request.sub_event_id && !request.sub_event_id->empty() && request.sub_event_name) {
    row.sub_event_id = request.sub_event_id;
    row.sub_event_name = request.sub_event_name;
  }
  // Only "restricted" stores an audience; "faces" keeps its visibility alone, and any other value
  // stores no visibility.
  if (request.visibility == "restricted") {
    row.visibility = request.visibility;
    row.audience = join_audience(request.audience_ids);
  } else if (request.visibility == "faces") {
    row.visibility = request.visibility;
  }
  return row;
}

// Inserts each path with the prepared statement, ?1 = job id, ?2 = path;
// answers the rows inserted.
Result<int64_t> insert_each(sqlite3* db, const char* sql, int64_t job_id, const std::vector<std::string>& paths,
                            const std::optional<std::string>& error) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.error();
  int64_t inserted = 0;
  for (const auto& path : paths) {
    // ?3 is bound only for the unsupported statement; its error text is the same for every path.
    stmt->bind(1, job_id).bind(2, path);
    if (error) stmt->bind(3, *error);
    auto changed = stmt->run();
    if (!changed) return changed.error();
    // A path ignored by INSERT OR IGNORE changes no row, so it adds 0 to the count.
    inserted += *changed;
    // Resetting lets the next path rebind and run the same prepared statement.
    stmt->reset();
  }
  return inserted;
}

}  // namespace

Result<int64_t> insert_photos(sqlite3* db, int64_t job_id, const std::vector<std::string>& paths) {
  return insert_each(db, "INSERT OR IGNORE INTO files (job_id, path) VALUES (?1, ?2)", job_id, paths, std::nullopt);
}

Result<int64_t> insert_unsupported(sqlite3* db, int64_t job_id, const std::vector<std::string>& paths) {
  return insert_each(db, "INSERT OR IGNORE INTO files (job_id, path, status, error) VALUES (?1, ?2, 'unsupported', ?3)",
                     job_id, paths, std::string(kNotSent));
}

Result<int64_t> add_photos(QueueDb& db, WorkerShared& worker, const AddPhotosRequest& request) {
  const JobRow row = job_row_of(request);
  // A request that has only unsupported files and no watch folder is refused as well.
  if (!row.watch_folder && request.files.empty()) return Error(kNoPhotos);
  {
    auto conn = db.lock();
    auto bound = query_int64(conn, "SELECT COUNT(*) FROM me");
    if (!bound) return bound.error();
    // The job takes its account from `me`, so with nothing bound it would belong to no account.
    if (bound->value_or(0) == 0) return Error(kNotSignedIn);
    auto added = in_transaction(conn, [&]() -> Status {
      auto job = execute(conn,
                         "INSERT INTO jobs (event_id, event_name, source, quality, watch_folder, sub_event_id, "
                         "sub_event_name, visibility, audience, account_id) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, (SELECT id FROM me))",
                         request.event_id, request.event_name, request.source, row.quality, row.watch_folder,
                         row.sub_event_id, row.sub_event_name, row.visibility, row.audience);
      if (!job) return job.error();
      // This is read on the same locked connection right after the insert, so it is this job's id.
      const int64_t job_id = sqlite3_last_insert_rowid(conn);
      if (auto photos = insert_photos(conn, job_id, request.files); !photos) return photos.error();
      if (auto others = insert_unsupported(conn, job_id, request.unsupported); !others) return others.error();
      return {};
    });
    if (!added) return added.error();
  }
  // The notify comes after the lock's block has closed, so the woken worker can take the lock at
  // once.
  worker.wakeup.notify_one();
  // The answer counts the paths asked for, not the rows inserted: files ["a", "a"] answer 2,
  // though only one row is inserted.
  return static_cast<int64_t>(request.files.size());
}

}  // namespace quorilo
