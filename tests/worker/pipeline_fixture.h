#pragma once
// The upload pipeline against the development service on 127.0.0.1: a real
// queue database in a temporary folder, a real client signed in with live
// tokens, real photo files, and the scheduler on its own runtime.

#include <gtest/gtest.h>

#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "dev_service.h"
#include "queue/account.h"
#include "queue/add_photos.h"
#include "queue/claim.h"
#include "queue/queue_db.h"
#include "queue/statement.h"
#include "queue/worker_start.h"
#include "runtime/runtime.h"
#include "runtime/timers.h"
#include "support/counting_inhibitor.h"
#include "support/eventually.h"
#include "support/file_row.h"
#include "support/memory_credentials.h"
#include "support/photo_fixtures.h"
#include "support/temp_dir.h"
#include "worker/upload_context.h"
#include "worker/upload_scheduler.h"

namespace quorilo::test {

// A small real photo of a colour gradient, different for every seed.
inline std::string gradient_photo(bool png, int width, int height, int seed) {
  auto pixels = make_pixels(width, height, 3, [&](uint32_t x, uint32_t y, int c) {
    return c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : seed * 37;
  });
  Bytes bytes = png ? make_png(pixels) : make_jpeg(pixels);
  return std::string(bytes.begin(), bytes.end());
}
inline std::string jpeg_photo(int width, int height, int seed = 0) { return gradient_photo(false, width, height, seed); }

// How a photo reads while it waits for its account's next sign-in.
inline const std::string kWaitsForItsAccount = "Waiting for a connection (Signed out. Connect the app again.)";

struct SinkEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class PipelineTest : public ::testing::Test {
 protected:
  // Short waits, so a test never waits for the program's own seconds.
  static UploadTimings fast_timings() {
    UploadTimings timings;
    timings.idle_wait = std::chrono::milliseconds(100);
    timings.hold_off_sleep = std::chrono::milliseconds(20);
    timings.hold_off_seconds = 1;
    return timings;
  }

  void SetUp() override {
    ASSERT_TRUE(service.start());
    auto opened = open_queue_db(dir.path(), "queue.sqlite");
    ASSERT_TRUE(opened) << opened.error().message();
    db = *opened;
    worker = make_worker_shared(*db);
    api = build_api_client(service.base_url(), dir.path(), client_options());
    auto tokens = service.issue_tokens();
    ASSERT_TRUE(api->store_session(TokenPair{tokens.access_token, tokens.refresh_token}));
    ASSERT_TRUE(bind_account(*db, dev::primary_account().id));
    event_id = service.events().at(0).id;
    sink = std::make_shared<const EventSink>([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(events_mutex);
      events.push_back({name, payload});
    });
  }

  void TearDown() override { stop_scheduler(); }

  // The client's options: a keyring in memory, no queue settings.
  ApiClientOptions client_options() const {
    ApiClientOptions options;
    options.credentials = std::make_shared<MemoryCredentials>();
    options.timeouts.connect = std::chrono::seconds(2);
    options.timeouts.read = read_timeout;
    return options;
  }

  void start_scheduler(UploadTimings timings = fast_timings()) {
    runtime = std::make_shared<Runtime>();
    spawn_upload_worker(runtime, sink, worker, api, db, UploadWorkerOptions{timings, inhibitor});
  }
  // Drops the runtime: the scheduler ends and the passes in flight finish.
  void stop_scheduler() { runtime.reset(); }

  // What a pass run directly by a test gets: it runs under the sign-in held
  // unless another is named.
  UploadContext context(std::optional<SignIn> under = std::nullopt) {
    return UploadContext{sink, worker, api, db, &blocking, fast_timings(),
                         under ? *under : api->held_session()->sign_in};
  }

  // Runs one pass on a thread of its own, as the scheduler's tasks do: the
  // thread's connection to the service closes when it ends.
  template <class Pass>
  void run_pass(Pass pass, FileStatus status, std::optional<SignIn> under = std::nullopt) {
    UploadCandidate candidate = claim(status);
    std::thread([&] { pass(candidate, context(under)); }).join();
  }

  // The person signs in to the other account, which ends the sign-in held;
  // answers the one that ended. (This client keeps no queue settings, so
  // the queue stays bound to the account left until something binds another.)
  SignIn switch_accounts() {
    const SignIn ended = api->held_session()->sign_in;
    auto other = service.issue_tokens(dev::other_account().id);
    EXPECT_TRUE(api->store_session(TokenPair{other.access_token, other.refresh_token}));
    return ended;
  }

  // The answer, held back by the service until the switch is made.
  static dev::ScriptedAnswer after_the_switch(dev::ScriptedAnswer answer) {
    answer.after = dev::RequestsOf{"POST", "/switched", 1};
    return answer;
  }

  // Runs `act` on a thread of its own; once `requests` POSTs to `path` have
  // reached the service, the person switches accounts and the answers held
  // for the switch go out.
  template <class Act>
  void switch_accounts_while(Act act, const std::string& path, int requests) {
    std::thread acting(act);
    EXPECT_TRUE(eventually([&] { return service.request_count("POST", path) == requests; }));
    switch_accounts();
    // Said even when the requests never came, so that nothing stays held
    // past the test.
    std::thread([&] { (void)api->send(api->request("POST", "/switched")); }).join();
    acting.join();
  }

  // Claims the next row in `status` as the scheduler does.
  UploadCandidate claim(FileStatus status) {
    auto connection = db->lock();
    auto found = next_upload_candidate(connection, unix_now(), status);
    EXPECT_TRUE(found && *found) << "nothing to claim";
    if (!found || !*found) return {};
    FileStatus in_flight = status == FileStatus::Queued ? FileStatus::Sending : FileStatus::OriginalSending;
    auto marked = mark_claimed(connection, (*found)->id, in_flight);
    EXPECT_TRUE(marked && *marked);
    if (status == FileStatus::Queued) (*found)->photo_id.reset();
    return **found;
  }

  // A photo file in the temporary folder.
  std::string jpeg_file(const std::string& name, int seed = 0, int width = 64, int height = 48) {
    auto path = dir / name;
    write_file(path, jpeg_photo(width, height, seed));
    return path.string();
  }
  std::string png_file(const std::string& name, int seed = 0) {
    auto path = dir / name;
    write_file(path, gradient_photo(true, 40, 30, seed));
    return path.string();
  }

  // Adds a job of the first event; answers its id.
  int64_t add_job(const std::string& quality, const std::vector<std::string>& files,
                  std::optional<std::string> visibility = std::nullopt, std::vector<std::string> audience = {}) {
    AddPhotosRequest request;
    request.event_id = event_id;
    request.event_name = "Summer party";
    request.quality = quality;
    request.files = files;
    request.source = "test";
    request.visibility = std::move(visibility);
    request.audience_ids = std::move(audience);
    auto added = add_photos(*db, *worker, request);
    EXPECT_TRUE(added) << (added ? "" : added.error().message());
    auto job = query_int64(db->lock(), "SELECT max(id) FROM jobs");
    return job && *job ? **job : 0;
  }

  FileRow row(const std::string& path) {
    auto found = read_file_row(*db, path);
    EXPECT_TRUE(found) << path;
    return found.value_or(FileRow{});
  }

  int64_t count_rows(const std::string& status) {
    auto n = query_int64(db->lock(), "SELECT count(*) FROM files WHERE status = ?1", status);
    return n && *n ? **n : -1;
  }

  // Waits until no row is still to send or in flight.
  bool settled(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return eventually(
        [&] {
          auto n = query_int64(db->lock(),
                               "SELECT count(*) FROM files WHERE status IN "
                               "('queued','sending','original_waiting','original_sending')");
          return n && *n && **n == 0;
        },
        limit);
  }

  // Makes every waiting row claimable now and wakes the scheduler.
  void end_waits() {
    (void)execute(db->lock(), "UPDATE files SET not_before = 0");
    worker->wakeup.notify_one();
  }

  std::vector<SinkEvent> events_named(const std::string& name) {
    std::lock_guard lock(events_mutex);
    std::vector<SinkEvent> found;
    for (const auto& e : events)
      if (e.name == name) found.push_back(e);
    return found;
  }

  // How long the client waits for an answer that does not come. A test that
  // holds a request across a switch sets it far beyond its own limits
  // before SetUp, so that it goes on only where the request was abandoned.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(5);

  dev::DevService service;
  TempDir dir;
  QueueDbHandle db;
  WorkerSharedHandle worker;
  ApiClientHandle api;
  std::shared_ptr<CountingInhibitor> inhibitor = std::make_shared<CountingInhibitor>();
  std::string event_id;
  std::mutex events_mutex;
  std::vector<SinkEvent> events;
  EventSinkHandle sink;
  ThreadPool blocking{"blocking", 8};
  RuntimeHandle runtime;  // last: dropped first
};

}  // namespace quorilo::test
