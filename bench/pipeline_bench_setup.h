#pragma once
// The upload pipeline as the program sets it up, signed in to the development
// service in this process on 127.0.0.1: a queue database in a temporary
// folder, the client with live tokens held in memory, the bound account and
// the scheduler on a runtime of its own (no sleep inhibitor is taken).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "api/api_client.h"
#include "dev_service.h"
#include "queue/account.h"
#include "queue/queue_db.h"
#include "queue/worker_start.h"
#include "runtime/runtime.h"
#include "support/memory_credentials.h"
#include "worker/upload_scheduler.h"

namespace quorilo::bench {

// A folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorilo-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class NoSleepInhibitor : public SleepInhibitor {
 public:
  std::unique_ptr<Hold> hold_awake() override { return std::make_unique<Hold>(); }
};

inline constexpr const char* kBenchEventId = "0b6d3f1e-2c4a-4e8b-9f10-aa11bb22cc33";
inline constexpr const char* kBenchEventName = "Bench";

inline dev::Options bench_service_options() {
  dev::Event event;
  event.id = kBenchEventId;
  event.name = kBenchEventName;
  dev::Options options;
  options.events = std::vector<dev::Event>{event};
  options.storage_limit = std::int64_t{1} << 40;
  options.keep_bytes = false;  // hundreds of megabytes would only fill memory
  return options;
}

struct BenchPipeline {
  ScratchDir dir;
  dev::DevService service{bench_service_options()};
  QueueDbHandle db;
  WorkerSharedHandle worker;
  ApiClientHandle api;
  dev::Tokens tokens;
  EventSinkHandle sink = std::make_shared<const EventSink>([](const std::string&, const nlohmann::ordered_json&) {});
  RuntimeHandle runtime;  // last: dropped first

  BenchPipeline() {
    if (!service.start()) throw std::runtime_error("the development service cannot listen");
    auto opened = open_queue_db(dir.path(), "queue.sqlite");
    if (!opened) throw std::runtime_error(opened.error().message());
    db = *opened;
    worker = make_worker_shared(*db);
    ApiClientOptions options;
    options.credentials = std::make_shared<test::MemoryCredentials>();
    api = build_api_client(service.base_url(), dir.path(), options);
    tokens = service.issue_tokens();
    if (!api->store_session(TokenPair{tokens.access_token, tokens.refresh_token}))
      throw std::runtime_error("cannot store the session");
    if (!bind_account(*db, dev::primary_account().id)) throw std::runtime_error("cannot bind the account");
  }

  // The scheduler with the program's own timings.
  void start_scheduler() {
    runtime = std::make_shared<Runtime>();
    spawn_upload_worker(runtime, sink, worker, api, db,
                        UploadWorkerOptions{UploadTimings{}, std::make_shared<NoSleepInhibitor>()});
  }
};

}  // namespace quorilo::bench
