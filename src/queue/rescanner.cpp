/*
 * Polls the bound account's watched folders and adds new photos to their jobs. spawn_folder_watch
 * runs a FolderWatch pass, sleeps and repeats until stopped. Each pass reads the watched jobs; for
 * each job it reads the known paths under the lock, walks the folder on the blocking pool without
 * the lock, and keeps files whose size has held still for the settle time. It then drops files in
 * use and inserts the rest inside in_transaction. The settling map lasts between passes and is
 * keyed by job.
 */
#include "queue/rescanner.h"

#include <algorithm>
#include <exception>

#include "platform/dir_walk.h"
#include "platform/file_in_use.h"
#include "platform/path_text.h"
#include "queue/account.h"
#include "queue/add_photos.h"
#include "queue/row_reader.h"
#include "queue/scan_rules.h"
#include "queue/statement.h"
#include "runtime/timers.h"

namespace quorilo {

namespace {

// Whether the last write lies at least `quiet` in the past; a time in the
// future passes at once.
bool quiet_since(const timespec& modified, std::chrono::nanoseconds quiet) {
  using namespace std::chrono;
  // Example: a file written 10 s ago, with a quiet time of 30 s, has an age of 10 s and is not yet
  // quiet.
  const nanoseconds written = seconds(modified.tv_sec) + nanoseconds(modified.tv_nsec);
  const nanoseconds age = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()) - written;
  return age >= quiet || age < nanoseconds::zero();
}

// Runs `fn` on the blocking pool and waits; none when the job could not run or failed.
template <class F>
auto on_blocking_pool(ThreadPool& pool, F fn) -> std::optional<std::invoke_result_t<F>> {
  try {
    // Any exception from the pool or from fn becomes none, which run_job treats as no hits or as
    // nothing to add.
    return pool.run(std::move(fn));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Result<std::vector<WatchedJob>> watched_jobs(sqlite3* db) {
  static const std::string sql =
      std::string("SELECT id, watch_folder FROM jobs WHERE watch_folder IS NOT NULL AND ") + scope::kJobs;
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.error();
  return read_all<WatchedJob>(*stmt, [](const Statement& row) {
    RowReader r(row);
    WatchedJob job;
    job.job_id = r.integer(0);
    job.folder = r.text(1);
    return r.finish(std::move(job));
  });
}

Result<PathSet> known_job_paths(sqlite3* db, int64_t job_id) {
  // Paths of every status, cancelled included, so a cancelled file is not found again as new for
  // this job.
  auto stmt = Statement::prepare(db, "SELECT path FROM files WHERE job_id=?1");
  if (!stmt) return stmt.error();
  stmt->bind_all(job_id);
  auto paths = read_all<std::string>(*stmt, [](const Statement& row) {
    RowReader r(row);
    return r.finish(r.text(0));
  });
  if (!paths) return paths.error();
  return PathSet(std::make_move_iterator(paths->begin()), std::make_move_iterator(paths->end()));
}

std::vector<ScanHit> scan_watch_folder(const std::string& folder, const PathSet& known,
                                       std::chrono::nanoseconds quiet) {
  std::vector<ScanHit> hits;
  const auto root = path_bytes(folder);
  if (!root) return hits;
  walk_directory(*root, [&](const DirWalkEntry& entry) {
    using Type = DirWalkEntry::Type;
    const bool is_dir = entry.type() == Type::Directory;
    // The callback's result says whether to descend: only kept directories are entered, and files
    // always answer false.
    if (!keep_walk_entry(entry.name(), entry.depth(), is_dir, entry.type() == Type::Symlink)) return false;
    if (entry.type() != Type::Regular) return is_dir;
    if (photo_kind(entry.name()) == PhotoKind::Other) return false;
    // Converted with path_text, so the lookup in known matches the text stored for the path.
    std::string path = path_text(entry.path());
    if (known.contains(path)) return false;
    auto st = entry.stat();
    // A file that cannot be stat'ed, or that was written within the quiet time, waits for a later
    // pass.
    if (st && quiet_since(st->modified, quiet)) hits.push_back({std::move(path), st->size});
    return false;
  });
  return hits;
}

std::vector<std::string> skip_files_in_use(std::vector<std::string> paths) {
  std::erase_if(paths, [](const std::string& path) {
    const auto bytes = path_bytes(path);
    // A path with no byte form is kept and left to the insert.
    return bytes && file_in_use(*bytes);
  });
  return paths;
}

Result<int64_t> add_watched_files(sqlite3* db, int64_t job_id, const std::vector<std::string>& paths) {
  std::vector<std::string> photos;
  std::vector<std::string> others;
  // The scan keeps any file that photo_kind does not call Other; those that is_supported_photo
  // rejects are recorded as unsupported rows instead of photos.
  for (const auto& path : paths) (is_supported_photo(path) ? photos : others).push_back(path);
  return in_transaction(db, [&]() -> Result<int64_t> {
    auto added = insert_photos(db, job_id, photos);
    if (!added) return added.error();
    if (auto recorded = insert_unsupported(db, job_id, others); !recorded) return recorded.error();
    if (*added > 0) {
      // The job shows again, its reports start afresh and its quiet time restarts.
      auto touched = execute(db,
                             "UPDATE jobs SET notified=0, finished_notified=0, hidden=0, "
                             "last_activity=strftime('%s','now') WHERE id=?1",
                             job_id);
      if (!touched) return touched.error();
    }
    // Only photos count, so a pass that adds only unsupported rows neither wakes the worker nor
    // reports a change.
    return added;
  });
}

FolderWatch::FolderWatch(ThreadPool& blocking, QueueDbHandle db, WorkerSharedHandle worker, EventSinkHandle sink,
                         RescanTimings timings, std::function<Clock::time_point()> monotonic_now)
    : blocking_(blocking),
      db_(std::move(db)),
      worker_(std::move(worker)),
      sink_(std::move(sink)),
      timings_(timings),
      monotonic_now_(std::move(monotonic_now)) {}

void FolderWatch::run_pass() {
  auto jobs = [&] {
    auto conn = db_->lock();
    return watched_jobs(conn);
  }();
  if (!jobs) return;
  for (const auto& job : *jobs) run_job(job);
}

void FolderWatch::run_job(const WatchedJob& job) {
  PathSet known = [&] {
    auto conn = db_->lock();
    auto paths = known_job_paths(conn, job.job_id);
    // Without the known paths the insert's OR IGNORE still keeps rows single.
    return paths ? std::move(*paths) : PathSet();
  }();
  auto hits = on_blocking_pool(blocking_, [&] { return scan_watch_folder(job.folder, known, timings_.quiet); });
  // operator[] creates the job's entry on first use. A failed scan counts as no hits, which clears
  // the job's settling entries, so those files start their wait again.
  std::vector<std::string> settled = settled_paths(settling_[job.job_id], hits.value_or(std::vector<ScanHit>()));
  if (settled.empty()) return;
  auto free = on_blocking_pool(blocking_, [&] { return skip_files_in_use(std::move(settled)); });
  if (!free || free->empty()) return;
  auto added = [&] {
    auto conn = db_->lock();
    return add_watched_files(conn, job.job_id, *free);
  }();
  if (!added || *added == 0) return;
  worker_->wakeup.notify_one();
  (*sink_)("queue-changed", nullptr);
}

std::vector<std::string> FolderWatch::settled_paths(SettlingFiles& settling, const std::vector<ScanHit>& hits) {
  // Files of this job that the walk no longer returns start over when they come back.
  std::unordered_set<std::string_view> walked;
  for (const auto& hit : hits) walked.insert(hit.path);
  std::erase_if(settling, [&](const auto& entry) { return !walked.contains(entry.first); });

  std::vector<std::string> settled;
  for (const auto& hit : hits) {
    const auto now = monotonic_now_();
    auto it = settling.find(hit.path);
    // Example with a settle time of 10 s: a file first seen at 0 s with 100 bytes is recorded.
    // Still 100 bytes at 6 s, it waits. At 12 s it is returned and dropped from the map. Had it
    // grown to 150 bytes at 6 s, its wait would have restarted from 6 s.
    if (it == settling.end() || it->second.size != hit.size) {
      settling.insert_or_assign(hit.path, Settling{hit.size, now});
    } else if (hit.size != 0 && now - it->second.since >= timings_.settle) {
      settling.erase(it);
      settled.push_back(hit.path);
    }
  }
  return settled;
}

void spawn_folder_watch(RuntimeHandle runtime, WorkerSharedHandle worker, EventSinkHandle sink, QueueDbHandle db,
                        RescanTimings timings) {
  // Dropping the runtime stops and joins its tasks before its blocking pool
  // ends, so the task may hold the runtime by a plain pointer.
  Runtime* rt = runtime.get();
  rt->tasks().spawn([rt, worker, sink, db, timings] {
    const std::stop_token stop = rt->stop_token();
    FolderWatch watch(rt->blocking(), db, worker, sink, timings);
    // The first pass runs at once, and the loop ends when sleep_for returns false.
    do {
      try {
        watch.run_pass();
      } catch (const std::exception&) {
        // Nothing of a pass is shown to the user; the next pass tries again.
      }
    } while (sleep_for(timings.pause, stop));
  });
}

}  // namespace quorilo
