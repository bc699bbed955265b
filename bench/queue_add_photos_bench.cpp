// add_photos with 10,000 paths: one transaction.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "queue/account.h"
#include "queue/add_photos.h"

namespace quorilo {
namespace {

// Every iteration adds the same 10,000 paths to the same database, which is not emptied in
// between, so iterations after the first run against the rows that earlier ones left.
void BM_AddPhotos(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "quorilo-bench-add";
  // A folder left by an earlier run is removed first, so the first iteration starts on a new,
  // empty queue file.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    // The inner block ends the database handle before the folder is removed at the end.
    auto db = *open_queue_db(dir, "queue.sqlite");
    (void)bind_account(*db, "A");
    WorkerShared worker;
    AddPhotosRequest request;
    request.event_id = "ev";
    request.event_name = "Event";
    request.quality = "hd";
    request.source = "pics";
    // The registered argument is 10,000, which gives paths IMG_0.JPG to IMG_9999.JPG.
    for (int i = 0; i < state.range(0); ++i)
      request.files.push_back("/media/card/DCIM/100CANON/IMG_" + std::to_string(i) + ".JPG");
    for (auto _ : state) {
      auto added = add_photos(*db, worker, request);
      if (!added) state.SkipWithError(added.error().message().c_str());
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AddPhotos)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorilo
