#pragma once
// The watched-folder rescanner: walks every watched folder of the bound
// account again and again and adds the photos that came to rest there as new
// rows of the folder's job.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "queue/queue_db.h"
#include "runtime/result.h"
#include "runtime/runtime.h"
#include "shared/event_sink.h"
#include "shared/worker_shared.h"

namespace quorilo {

struct RescanTimings {
  // between the end of one pass and the start of the next
  std::chrono::nanoseconds pause = std::chrono::seconds(5);
  // how long a file must keep the same size, seen in two passes
  std::chrono::nanoseconds settle = std::chrono::seconds(5);
  // how long ago the file's last write must lie
  std::chrono::nanoseconds quiet = std::chrono::seconds(10);
};

struct WatchedJob {
  int64_t job_id = 0;
  std::string folder;  // exactly as stored
};

struct ScanHit {
  std::string path;
  uint64_t size = 0;
};

using PathSet = std::unordered_set<std::string>;

// The bound account's watched jobs; runs on the connection the caller holds locked.
Result<std::vector<WatchedJob>> watched_jobs(sqlite3* db);

// The paths of every row of the job, whatever its status.
Result<PathSet> known_job_paths(sqlite3* db, int64_t job_id);

// The photo and recognised image files below `folder` that are not known yet
// and whose last write lies at least `quiet` in the past (or in the future).
// Blocking.
std::vector<ScanHit> scan_watch_folder(const std::string& folder, const PathSet& known,
                                       std::chrono::nanoseconds quiet);

// The same list without the files another program is writing. Blocking.
std::vector<std::string> skip_files_in_use(std::vector<std::string> paths);

// Adds the photos (and the recognised image files that are not sent) to the
// job in one transaction; answers the photo rows added.
Result<int64_t> add_watched_files(sqlite3* db, int64_t job_id, const std::vector<std::string>& paths);

// The rescanner's state across passes.
class FolderWatch {
 public:
  using Clock = std::chrono::steady_clock;

  FolderWatch(ThreadPool& blocking, QueueDbHandle db, WorkerSharedHandle worker, EventSinkHandle sink,
              RescanTimings timings = {}, std::function<Clock::time_point()> monotonic_now = Clock::now);

  // One pass over every watched job, one job after the other.
  void run_pass();

 private:
  struct Settling {
    uint64_t size = 0;
    Clock::time_point since;
  };
  // Keyed by job, then path: two jobs watching one folder each settle their own files.
  using SettlingFiles = std::unordered_map<std::string, Settling>;

  void run_job(const WatchedJob& job);
  std::vector<std::string> settled_paths(SettlingFiles& settling, const std::vector<ScanHit>& hits);

  ThreadPool& blocking_;
  QueueDbHandle db_;
  WorkerSharedHandle worker_;
  EventSinkHandle sink_;
  RescanTimings timings_;
  std::function<Clock::time_point()> monotonic_now_;
  std::unordered_map<int64_t, SettlingFiles> settling_;
};

// Starts the rescanner as a task of the runtime: the first pass at once,
// then a pause after every pass, until the runtime stops.
void spawn_folder_watch(RuntimeHandle runtime, WorkerSharedHandle worker, EventSinkHandle sink,
                        QueueDbHandle db, RescanTimings timings = {});

}  // namespace quorilo
