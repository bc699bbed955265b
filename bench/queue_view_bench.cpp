// queue_view over 100,000 file rows in 50 jobs, and job_details of a job with
// 20,000 problem rows; the tray and the page call both every 2 s.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "queue/account.h"
#include "queue/job_details.h"
#include "queue/queue_view.h"
#include "queue/statement.h"

namespace quorilo {
namespace {

// The database is built once and shared: 50 jobs and 100,000 file rows, all owned by account 'A',
// which is also the bound account.
struct Database {
  std::filesystem::path dir;
  std::shared_ptr<QueueDb> db;
  WorkerShared worker;

  Database() {
    dir = std::filesystem::temp_directory_path() / "quorilo-bench-view";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = *open_queue_db(dir, "queue.sqlite");
    (void)bind_account(*db, "A");
    // Row i belongs to job 1 + i / 1600 while i is below 78,400 (so i = 78,399 is in job 49) and
    // to job 50 from there on. Rows from 80,000 on are all failed, which gives 20,000 problem
    // rows; the others cycle through the eight statuses by i % 8. Every third row has a photo_id
    // and every even row an error.
    auto conn = db->lock();
    (void)execute(conn, "BEGIN");
    (void)execute(conn,
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 50) "
                  "INSERT INTO jobs (event_id, event_name, source, quality, account_id) "
                  "SELECT 'ev', 'Event ' || i, 'pics', 'hd', 'A' FROM n");
    // 49 jobs of 1,600 rows in every status, and job 50 with 21,600 rows of which 20,000 are problems.
    (void)execute(conn,
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < 99999) "
                  "INSERT INTO files (job_id, path, status, photo_id, error) "
                  "SELECT CASE WHEN i < 78400 THEN 1 + i / 1600 ELSE 50 END, '/photos/' || (i % 997) || '/IMG_' || i || '.jpg', "
                  "CASE WHEN i >= 80000 THEN 'failed' ELSE "
                  "  CASE i % 8 WHEN 0 THEN 'queued' WHEN 1 THEN 'done' WHEN 2 THEN 'original_waiting' "
                  "  WHEN 3 THEN 'failed' WHEN 4 THEN 'skipped' WHEN 5 THEN 'cancelled' WHEN 6 THEN 'storage_held' "
                  "  ELSE 'unsupported' END END, "
                  "CASE WHEN i % 3 = 0 THEN 'p' || i END, CASE WHEN i % 2 = 0 THEN 'reason' END FROM n");
    (void)execute(conn, "COMMIT");
  }
  ~Database() {
    // The handle is dropped before the folder is deleted, so the database is closed first.
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

Database& database() {
  // The database is built on the first call, before either timed loop starts.
  static Database d;
  return d;
}

void BM_QueueView(benchmark::State& state) {
  auto& d = database();
  for (auto _ : state) {
    // d.worker is a default WorkerShared that no scheduler is using.
    auto view = queue_view(*d.db, d.worker);
    if (!view) state.SkipWithError(view.error().message().c_str());
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_QueueView)->Unit(benchmark::kMillisecond);

void BM_JobDetails(benchmark::State& state) {
  auto& d = database();
  for (auto _ : state) {
    auto details = job_details(*d.db, 50);
    // Job 50 has 21,600 rows, but job_details must answer exactly 5001 entries; a failed call or
    // any other size marks an error.
    if (!details || details->size() != 5001) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(details);
  }
}
BENCHMARK(BM_JobDetails)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorilo
