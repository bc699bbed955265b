/*
 * Tests FolderWatch, which walks the watch folders of the bound account's jobs on each run_pass
 * and adds a file only after its size has held for 5 s. The fixture injects the watch's clock
 * through `now`, so pass_at drives passes at exact instants. The sink records each event name. put
 * ages files by a minute so that recent writes do not delay them. The last test runs the watch
 * through spawn_folder_watch on a real Runtime.
 */
#include "queue/rescanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "queue_fixture.h"
#include "support/eventually.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Rescanner : public test::QueueFixture {
 protected:
  Runtime runtime;
  std::mutex events_mutex;
  std::vector<std::string> events;
  // Names are appended under the mutex.
  EventSinkHandle sink = std::make_shared<const EventSink>([this](const std::string& name, const nlohmann::ordered_json&) {
    std::lock_guard lock(events_mutex);
    events.push_back(name);
  });
  FolderWatch::Clock::time_point now{};
  // runtime, sink and now are declared before watch, and db and worker come from the base class,
  // so all of them exist when watch is built. Its clock lambda reads `now` on each call.
  FolderWatch watch{runtime.blocking(), db, worker, sink, RescanTimings{}, [this] { return now; }};
  std::string folder = (dir / "card").string();

  void SetUp() override {
    bind("A");
    fs::create_directories(folder);
  }

  // A file whose last write lies a minute back: quiet enough.
  std::string put(const std::string& name, const std::string& content = "photo") {
    const std::string path = folder + "/" + name;
    test::write_file(path, content);
    set_age(path, -60s);
    return path;
  }
  // Sets both access and modification time to now plus offset, in whole seconds.
  static void set_age(const std::string& path, std::chrono::seconds offset) {
    auto when = std::chrono::system_clock::now() + offset;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    timespec times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void pass_at(std::chrono::milliseconds at) {
    now = FolderWatch::Clock::time_point(at);
    watch.run_pass();
  }
  int64_t rows(int64_t job) { return count("SELECT COUNT(*) FROM files WHERE job_id=" + std::to_string(job)); }
  bool woken() { return worker->wakeup.wait_for(0ms); }
};

// The file is first seen at 0 ms, is not added at 4999 ms, and is added as queued at 5000 ms.
// Adding it unhides the job, clears both announcement flags, stamps last_activity, sends one
// queue-changed event and wakes the worker.
TEST_F(Rescanner, APhotoIsAddedOnceItKeptItsSizeForFiveSeconds) {
  int64_t job = add_job("A", folder);
  sql("UPDATE jobs SET hidden=1, notified=1, finished_notified=1");
  const std::string path = put("IMG_1.jpg");
  pass_at(0ms);
  pass_at(4999ms);
  EXPECT_EQ(rows(job), 0);
  EXPECT_TRUE(events.empty());
  pass_at(5000ms);
  EXPECT_EQ(text("SELECT path || ' ' || status FROM files"), path + " queued");
  EXPECT_EQ(count("SELECT hidden + notified + finished_notified FROM jobs"), 0);
  EXPECT_GT(count("SELECT last_activity FROM jobs"), 0);
  EXPECT_EQ(events, std::vector<std::string>{"queue-changed"});
  EXPECT_TRUE(woken());
  // Known now: never added again.
  pass_at(20000ms);
  pass_at(30000ms);
  EXPECT_EQ(rows(job), 1);
  EXPECT_EQ(events.size(), 1u);
}

// The size changes at 5000 ms, which restarts the timer: the row appears at 10000 ms, not at 9999
// ms.
TEST_F(Rescanner, AGrowingFileIsRetimedAtEachChange) {
  int64_t job = add_job("A", folder);
  const std::string path = put("a.jpg", "1");
  pass_at(0ms);
  test::write_file(path, "12");
  set_age(path, -60s);
  pass_at(5000ms);
  EXPECT_EQ(rows(job), 0);
  pass_at(9999ms);
  EXPECT_EQ(rows(job), 0);
  pass_at(10000ms);
  EXPECT_EQ(rows(job), 1);
}

// At 5000 ms only the file written an hour ahead is added. The one written 2 s ago is held back
// despite its unchanged size.
TEST_F(Rescanner, ARecentWriteWaitsAndAFutureOnePassesAtOnce) {
  int64_t job = add_job("A", folder);
  const std::string recent = put("recent.jpg");
  set_age(recent, -2s);
  const std::string future = put("future.jpg");
  set_age(future, 3600s);
  pass_at(0ms);
  pass_at(5000ms);
  EXPECT_EQ(text("SELECT path FROM files WHERE job_id=" + std::to_string(job)), future);
  EXPECT_EQ(rows(job), 1);
}

// A zero-size file is never added over passes up to 15000 ms. Once it has content, it is first
// seen at 20000 ms and added at 25000 ms.
TEST_F(Rescanner, AnEmptyFileNeverSettles) {
  int64_t job = add_job("A", folder);
  const std::string path = put("empty.jpg", "");
  for (int i = 0; i < 4; ++i) pass_at(std::chrono::milliseconds(i * 5000));
  EXPECT_EQ(rows(job), 0);
  test::write_file(path, "now with data");
  set_age(path, -60s);
  pass_at(20000ms);
  pass_at(25000ms);
  EXPECT_EQ(rows(job), 1);
}

TEST_F(Rescanner, AFileStillBeingWrittenWaitsUntilItIsClosed) {
  int64_t job = add_job("A", folder);
  const std::string path = put("copying.jpg");
  int probe = ::open(path.c_str(), O_RDONLY);
  // A read lease on a file opened read-only shows whether this file system supports leases at all.
  bool leases = ::fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
  ::close(probe);
  if (!leases) GTEST_SKIP() << "no leases on this file system";
  int writer = ::open(path.c_str(), O_WRONLY);
  pass_at(0ms);
  pass_at(5000ms);
  EXPECT_EQ(rows(job), 0);
  ::close(writer);
  // After the writer closes, the 5 s starts again at 10000 ms, so the row comes at 15000 ms.
  pass_at(10000ms);  // settles afresh
  EXPECT_EQ(rows(job), 0);
  pass_at(15000ms);
  EXPECT_EQ(rows(job), 1);
}

// Both jobs on the same folder get a row. The job on folder+"2" gets only its own file, so a
// shared name prefix does not mix the folders.
TEST_F(Rescanner, TwoJobsWatchingOneFolderBothReceiveThePhoto) {
  int64_t first = add_job("A", folder);
  int64_t second = add_job("A", folder);
  int64_t neighbour = add_job("A", folder + "2");
  fs::create_directories(folder + "2");
  put("shared.jpg");
  test::write_file(folder + "2/other.jpg", "x");
  set_age(folder + "2/other.jpg", -60s);
  pass_at(0ms);
  pass_at(5000ms);
  EXPECT_EQ(rows(first), 1);
  EXPECT_EQ(rows(second), 1);
  EXPECT_EQ(rows(neighbour), 1);
}

// Only raw.CR3 is recorded, as unsupported. The text file, the dot file, the file inside the
// .photoslibrary folder and the dangling symlink get no row. Recording it does not unhide the job,
// send an event or wake the worker.
TEST_F(Rescanner, ImagesThatAreNotSentAreRecordedQuietly) {
  int64_t job = add_job("A", folder);
  sql("UPDATE jobs SET hidden=1");
  put("raw.CR3");
  put("notes.txt");
  put(".hidden.jpg");
  fs::create_directories(folder + "/Lib.photoslibrary");
  put("Lib.photoslibrary/in.jpg");
  fs::create_symlink(dir / "elsewhere.jpg", folder + "/link.jpg");
  pass_at(0ms);
  pass_at(5000ms);
  EXPECT_EQ(text("SELECT status FROM files"), "unsupported");
  EXPECT_EQ(rows(job), 1);
  EXPECT_EQ(count("SELECT hidden FROM jobs"), 1);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(woken());
}

// B's folder is not walked while A is bound or while no account is bound. After B is bound, the
// file is first seen at 15000 ms and added at 20000 ms.
TEST_F(Rescanner, OnlyTheBoundAccountsFoldersAreWalked) {
  int64_t theirs = add_job("B", folder);
  put("a.jpg");
  pass_at(0ms);
  pass_at(5000ms);
  EXPECT_EQ(rows(theirs), 0);
  ASSERT_TRUE(bind_account(*db, std::nullopt).ok());
  pass_at(10000ms);
  EXPECT_EQ(rows(theirs), 0);
  bind("B");
  pass_at(15000ms);
  pass_at(20000ms);
  EXPECT_EQ(rows(theirs), 1);
}

// The trigger aborts the insert, so no row and no event appear.
TEST_F(Rescanner, AFailedInsertAddsNothingAndTheFilesComeBackLater) {
  int64_t job = add_job("A", folder);
  put("a.jpg");
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.files BEGIN SELECT RAISE(ABORT, 'no'); END");
  pass_at(0ms);
  pass_at(5000ms);
  EXPECT_EQ(rows(job), 0);
  EXPECT_TRUE(events.empty());
  sql("DROP TRIGGER refuse");
  // After the trigger is dropped, the file settles anew: it is not added at 10000 ms, and it is
  // added at 15000 ms.
  pass_at(10000ms);
  EXPECT_EQ(rows(job), 0);
  pass_at(15000ms);
  EXPECT_EQ(rows(job), 1);
}

TEST_F(Rescanner, AMissingFolderKeepsItsWatch) {
  int64_t job = add_job("A", folder);
  put("a.jpg");
  pass_at(0ms);
  // The folder is missing during the 5000 ms pass.
  fs::rename(folder, folder + ".away");
  pass_at(5000ms);
  fs::rename(folder + ".away", folder);
  pass_at(10000ms);
  EXPECT_EQ(rows(job), 0);  // it starts settling again
  pass_at(15000ms);
  EXPECT_EQ(rows(job), 1);
  // The job keeps its watch_folder after the folder was gone for a pass.
  EXPECT_EQ(text("SELECT watch_folder FROM jobs"), folder);
}

TEST(RescannerTask, RunsUntilTheRuntimeIsDropped) {
  test::TempDir dir;
  auto db = *open_queue_db(dir.path(), "queue.sqlite");
  ASSERT_TRUE(bind_account(*db, "A").ok());
  const std::string folder = (dir / "w").string();
  test::write_file(folder + "/a.jpg", "x");
  {
    auto conn = db->lock();
    ASSERT_TRUE(execute(conn,
                        "INSERT INTO jobs (event_id, event_name, source, quality, account_id, watch_folder) "
                        "VALUES ('e', 'E', 's', 'hd', 'A', ?1)",
                        folder)
                    .ok());
  }
  auto worker = std::make_shared<WorkerShared>();
  std::atomic<int> changes{0};
  auto sink = std::make_shared<const EventSink>([&](const std::string&, const nlohmann::ordered_json&) { ++changes; });
  auto runtime = std::make_shared<Runtime>();
  // The walk runs on the runtime rather than through run_pass.
  spawn_folder_watch(runtime, worker, sink, db, RescanTimings{10ms, 0ms, 0ms});
  // Waits up to 60 s for the first change event.
  EXPECT_TRUE(test::eventually([&] { return changes > 0; }, 60s));
  // The single photo produces exactly one queue-changed event and wakes the worker.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(worker->wakeup.wait_for(0ms));
  runtime.reset();  // ends the loop; the test would hang otherwise
  auto conn = db->lock();
  EXPECT_EQ(query_int64(conn, "SELECT COUNT(*) FROM files")->value_or(0), 1);
}

}  // namespace
}  // namespace quorilo
