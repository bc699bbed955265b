/*
 * Checks add_photos, which turns a request into one job row and its file rows for the bound
 * account, and wakes the worker only when it adds something. The fixture supplies the database,
 * worker, temporary folder and SQL helpers. This file adds a builder for a default request and a
 * reader for the newest job's text columns. The tests cover refusals that write nothing, duplicate
 * and unsupported files, the normalising of choices, watch folders, paths that are not UTF-8, and
 * rollback when an insert fails.
 */
#include "queue/add_photos.h"

#include <chrono>

#include "platform/path_text.h"
#include "queue_fixture.h"

namespace quorilo {
namespace {

using namespace std::chrono_literals;

class AddPhotos : public test::QueueFixture {
 protected:
  // The default request has one photo and fixed event fields; each test overrides only what it
  // checks.
  AddPhotosRequest request(std::vector<std::string> files = {"/p/a.jpg"}) {
    AddPhotosRequest r;
    r.event_id = "ev-1";
    r.event_name = "Wedding";
    r.quality = "hd";
    r.files = std::move(files);
    r.source = "pics";
    return r;
  }
  struct JobRowText {
    // Each column is optional because SQL NULL reads as nullopt.
    std::optional<std::string> quality, watch, sub_id, sub_name, visibility, audience, account;
  };
  JobRowText job_row() {
    auto conn = db->lock();
    // Ordering by id descending and keeping one row gives the job from the latest call, so each
    // looped case reads its own job.
    auto stmt = Statement::prepare(conn,
                                   "SELECT quality, watch_folder, sub_event_id, sub_event_name, visibility, audience, "
                                   "account_id FROM jobs ORDER BY id DESC LIMIT 1");
    EXPECT_TRUE(*stmt->step());
    return {stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->text(4), stmt->text(5), stmt->text(6)};
  }
};

TEST_F(AddPhotos, RefusalsComeBeforeAnythingIsWritten) {
  // No files and a missing watch folder are refused before anything is bound, so this refusal
  // comes ahead of the sign-in check.
  auto r = request({});
  r.watch_folder = (dir.path() / "missing").string();
  auto refused = add_photos(*db, *worker, r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "No JPEG or PNG photos found there.");  // even while signed out

  auto unbound = add_photos(*db, *worker, request());
  ASSERT_FALSE(unbound.ok());
  EXPECT_EQ(unbound.error().message(), "Not signed in yet: wait a moment and try again.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  // wait_for(0ms) only polls, so this shows neither refusal signalled the worker.
  EXPECT_FALSE(worker->wakeup.wait_for(0ms));
}

TEST_F(AddPhotos, OneJobWithItsRowsForTheBoundAccount) {
  bind("acc");
  auto r = request({"/p/a.jpg", "/p/b.png", "/p/a.jpg", "/p/c.jpg"});
  // The expected counts are three queued rows (a, b and c, the duplicate a stored once) and one
  // unsupported row, so c.jpg, listed both ways, stays queued and only d.heic becomes unsupported.
  r.unsupported = {"/p/c.jpg", "/p/d.heic"};
  r.quality = "original";
  auto added = add_photos(*db, *worker, r);
  ASSERT_TRUE(added.ok()) << added.error().message();
  EXPECT_EQ(*added, 4);  // duplicates counted as given
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status='queued'"), 3);
  EXPECT_EQ(text("SELECT error FROM files WHERE status='unsupported'"),
            "Not a JPEG or PNG: the app sends JPEG and PNG photos for now. Upload it from the website, or export it as "
            "a JPEG.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status='unsupported'"), 1);
  auto job = job_row();
  EXPECT_EQ(job.quality, "original");
  EXPECT_EQ(job.account, "acc");
  EXPECT_EQ(job.watch, std::nullopt);
  EXPECT_EQ(text("SELECT event_name || '/' || source FROM jobs"), "Wedding/pics");
  EXPECT_TRUE(worker->wakeup.wait_for(0ms));
}

TEST_F(AddPhotos, ChoicesAreStoredOnlyInTheirExactForms) {
  bind("acc");
  struct Case {
    std::string quality;
    std::optional<std::string> visibility;
    std::vector<std::string> audience;
    std::optional<std::string> sub_id, sub_name;
    JobRowText expected;
  } cases[] = {
      {"HD", "restricted", {"a", "b"}, "s1", "Day 1", {"standard", {}, "s1", "Day 1", "restricted", "a,b", "acc"}},
      {"hd", "restricted", {}, "", "Day 1", {"hd", {}, {}, {}, "restricted", "", "acc"}},
      {"x", "faces", {"a"}, {}, "Day 1", {"standard", {}, {}, {}, "faces", {}, "acc"}},
      {"original", "Faces", {"a"}, "s1", {}, {"original", {}, {}, {}, {}, {}, "acc"}},
  };
  for (const auto& c : cases) {
    auto r = request();
    r.quality = c.quality;
    r.visibility = c.visibility;
    r.audience_ids = c.audience;
    r.sub_event_id = c.sub_id;
    r.sub_event_name = c.sub_name;
    ASSERT_TRUE(add_photos(*db, *worker, r).ok());
    auto job = job_row();
    EXPECT_EQ(job.quality, c.expected.quality) << c.quality;
    EXPECT_EQ(job.sub_id, c.expected.sub_id) << c.quality;
    EXPECT_EQ(job.sub_name, c.expected.sub_name) << c.quality;
    EXPECT_EQ(job.visibility, c.expected.visibility) << c.quality;
    EXPECT_EQ(job.audience, c.expected.audience) << c.quality;
  }
}

TEST_F(AddPhotos, AWatchedFolderAloneMakesAJobWithoutPhotos) {
  bind("acc");
  std::filesystem::create_directories(dir / "watch");
  auto r = request({});
  r.watch_folder = (dir / "watch").string();
  r.unsupported = {"/p/x.dng"};
  // A watch folder alone makes a job with 0 photos; the single file row is the unsupported x.dng.
  EXPECT_EQ(*add_photos(*db, *worker, r), 0);
  EXPECT_EQ(job_row().watch, r.watch_folder);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
  // A file is no folder to watch.
  test::write_file(dir / "file.jpg", "x");
  r = request();
  r.watch_folder = (dir / "file.jpg").string();
  // The request still succeeds through its photo; only the watch folder is dropped, because a file
  // is given.
  ASSERT_TRUE(add_photos(*db, *worker, r).ok());
  EXPECT_EQ(job_row().watch, std::nullopt);
  // Nor is a text holding NUL, though the part before it is a folder.
  r = request();
  // The two-argument string constructor is needed to keep the NUL byte and the "x" after it.
  r.watch_folder = (dir / "watch").string() + std::string("\0x", 2);
  ASSERT_TRUE(add_photos(*db, *worker, r).ok());
  EXPECT_EQ(job_row().watch, std::nullopt);
}

// Two names that differ only in a byte that is not UTF-8 are two rows.
TEST_F(AddPhotos, PathsThatAreNotUtf8AreStoredOneRowEach) {
  bind("acc");
  auto r = request({path_text("/p/caf\xE9.jpg"), path_text("/p/caf\xE8.jpg")});
  // Both names are expected as separate rows, so neither is merged into the other by conversion.
  EXPECT_EQ(*add_photos(*db, *worker, r), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 2);
}

TEST_F(AddPhotos, AFailingInsertLeavesNoJobBehind) {
  bind("acc");
  // The temporary trigger aborts the insert of file 499, in the middle of 600 files. No jobs and
  // no files afterwards means the rows inserted before it are rolled back as well.
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.files WHEN NEW.path='/p/499.jpg' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<std::string> files;
  for (int i = 0; i < 600; ++i) files.push_back("/p/" + std::to_string(i) + ".jpg");
  auto added = add_photos(*db, *worker, request(files));
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message(), "refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
  EXPECT_FALSE(worker->wakeup.wait_for(0ms));
  // The connection is usable again afterwards.
  EXPECT_EQ(*add_photos(*db, *worker, request()), 1);
}

}  // namespace
}  // namespace quorilo
