// Upload throughput of the whole pipeline on loopback with its three permits:
// 200 photos of about 5 MB whose long side is already 2048 pixels (so
// preparation is light), quality "original", sent by the scheduler to the
// development service in this process. Then curl posts the same 200 files,
// three at a time on reused connections, to the same originals' addresses of
// the same service, for the rate to compare with.
//
//   upload_throughput_bench
//
// Counters: original_MB_each and preview_MB_each, the sizes sent;
// photos_per_s and originals_MB_per_s over the whole run (previews and
// originals); first_passes_s and originals_s, its two phases (the scheduler
// claims an original only when no first pass is left to claim; the originals'
// phase starts at the first original claimed, while the last first passes
// may still run); originals_phase_MB_per_s, the originals' bytes over their
// phase; curl_s and curl_MB_per_s; vs_curl, the originals' phase rate as a
// share of curl's.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "imaging/jpeg_encode.h"
#include "pipeline_bench_setup.h"
#include "queue/add_photos.h"
#include "queue/statement.h"

extern char** environ;

namespace quorilo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 200;
constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 1536;

// A smooth photo under strong grain, at quality 100: about 5 MB of JPEG that
// decodes to 2048 x 1536. Every seed gives other bytes.
std::vector<uint8_t> grainy_jpeg(uint32_t seed) {
  auto image = Image::allocate(kWidth, kHeight, 3, 8);
  std::minstd_rand random(seed);
  uint8_t* sample = image->bytes();
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        int smooth = int((x * (c + 1) + y * (3 - c)) * 255 / (kWidth * 3 + kHeight * 3));
        int grain = int(random() % 17) - 8;
        *sample++ = uint8_t(std::clamp(smooth + grain, 0, 255));
      }
  return *encode_jpeg(*image, 100, {});
}

std::vector<std::filesystem::path> write_photos(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> paths(kPhotos);
  std::vector<std::thread> writers;
  const int threads = std::max(1, int(std::thread::hardware_concurrency()));
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&, t] {
      for (int i = t; i < kPhotos; i += threads) {
        paths[i] = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
        auto bytes = grainy_jpeg(uint32_t(i + 1));
        std::ofstream(paths[i], std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      }
    });
  for (auto& w : writers) w.join();
  return paths;
}

int64_t count_files(QueueDb& db, const char* where) {
  auto n = query_int64(db.lock(), std::string("SELECT count(*) FROM files WHERE ") + where);
  return n && *n ? **n : -1;
}

struct PipelineRun {
  double total_s = 0;
  double first_passes_s = 0;
  double originals_s = 0;
  bool complete = false;
};

// Adds the photos as one "original" job and times the scheduler until every
// row is done with its original sent (polled every 2 ms, at most 15 minutes).
PipelineRun run_pipeline(BenchPipeline& pipeline, const std::vector<std::filesystem::path>& paths) {
  AddPhotosRequest request;
  request.event_id = kBenchEventId;
  request.event_name = kBenchEventName;
  request.quality = "original";
  for (const auto& p : paths) request.files.push_back(p.string());
  request.source = "bench";
  if (!add_photos(*pipeline.db, *pipeline.worker, request)) throw std::runtime_error("add_photos failed");

  PipelineRun run;
  auto start = Clock::now();
  auto seconds_since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  pipeline.start_scheduler();
  bool first_passes_over = false, originals_begun = false;
  double originals_from = 0;
  while (Clock::now() - start < std::chrono::minutes(15)) {
    if (!first_passes_over && count_files(*pipeline.db, "status IN ('queued','sending')") == 0) {
      first_passes_over = true;
      run.first_passes_s = seconds_since_start();
    }
    if (!originals_begun && count_files(*pipeline.db, "status = 'original_sending' OR original_sent = 1") > 0) {
      originals_begun = true;
      originals_from = seconds_since_start();
    }
    if (count_files(*pipeline.db, "status = 'done' AND original_sent = 1") == kPhotos) {
      run.total_s = seconds_since_start();
      run.originals_s = run.total_s - originals_from;
      run.complete = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pipeline.runtime.reset();
  return run;
}

// curl posts each original to its photo's address, three at a time over
// reused connections; answers the seconds taken and how many got 200.
std::pair<double, int> run_curl(BenchPipeline& pipeline, const std::filesystem::path& work) {
  auto config = work / "curl.config";
  {
    std::ofstream out(config);
    auto connection = pipeline.db->lock();
    auto stmt = Statement::prepare(connection, "SELECT path, photo_id FROM files ORDER BY id");
    if (!stmt) throw std::runtime_error(stmt.error().message());
    for (auto row = stmt->step(); row && *row; row = stmt->step()) {
      if (out.tellp() > 0) out << "next\n";
      out << "url = \"" << pipeline.service.base_url() << "/api/v1/events/" << kBenchEventId << "/photos/"
          << stmt->text_or_empty(1) << "/original\"\n"
          << "header = \"Authorization: Bearer " << pipeline.tokens.access_token << "\"\n"
          << "header = \"Expect:\"\n"
          << "form = \"file=@" << stmt->text_or_empty(0) << ";type=image/jpeg\"\n"
          << "output = \"/dev/null\"\n"
          << "write-out = \"%{http_code}\\n\"\n";
    }
  }
  auto codes = work / "curl.codes";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, codes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {"curl", "--silent", "--show-error", "--no-progress-meter", "--parallel", "--parallel-max", "3", "--config", config};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start curl");
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);

  std::ifstream in(codes);
  int ok = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "200")
      ++ok;
    else
      std::fprintf(stderr, "curl: answer %s\n", line.c_str());
  }
  return {seconds, ok};
}

void BM_UploadThroughput(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BenchPipeline pipeline;
    auto paths = write_photos(pipeline.dir.path() / "photos");
    double original_bytes = 0;
    for (const auto& p : paths) original_bytes += double(std::filesystem::file_size(p));
    state.ResumeTiming();

    PipelineRun run = run_pipeline(pipeline, paths);
    if (!run.complete) {
      state.SkipWithError("the pipeline did not finish within 15 minutes");
      return;
    }
    state.SetIterationTime(run.total_s);
    auto [curl_s, curl_ok] = run_curl(pipeline, pipeline.dir.path());
    if (curl_ok != kPhotos) {
      state.SkipWithError(("curl got 200 for only " + std::to_string(curl_ok) + " originals").c_str());
      return;
    }

    double preview_bytes = 0;
    for (const auto& photo : pipeline.service.photos()) preview_bytes += double(photo.size);
    const double mb = original_bytes / 1e6;
    state.counters["photos"] = kPhotos;
    state.counters["original_MB_each"] = mb / kPhotos;
    state.counters["preview_MB_each"] = preview_bytes / 1e6 / kPhotos;
    state.counters["photos_per_s"] = kPhotos / run.total_s;
    state.counters["originals_MB_per_s"] = mb / run.total_s;
    state.counters["first_passes_s"] = run.first_passes_s;
    state.counters["originals_s"] = run.originals_s;
    state.counters["originals_phase_MB_per_s"] = mb / run.originals_s;
    state.counters["curl_s"] = curl_s;
    state.counters["curl_MB_per_s"] = mb / curl_s;
    state.counters["vs_curl"] = curl_s / run.originals_s;
  }
}

BENCHMARK(BM_UploadThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quorilo::bench
