/*
 * Tests the second pass of "original" jobs. upload_photo first sends a preview and leaves the row
 * original_waiting; upload_original then posts the untouched file to the photo's /original path.
 * Depending on the answer, the row ends up done, failed or original_held, or goes back to
 * original_waiting. previewed runs the first pass and send_original runs the second, then each
 * reads the row back. service.script chooses the answer for a path, and events_named shows what
 * the page was told.
 */
#include "worker/original_upload.h"

#include <gtest/gtest.h>

#include <map>

#include "pipeline_fixture.h"
#include "platform/path_text.h"
#include "worker/photo_upload.h"

namespace quorilo {
namespace {

using dev::ScriptedAnswer;

class OriginalUploadTest : public test::PipelineTest {
 protected:
  // A JPEG of an "original" job whose first pass is through; answers its path.
  std::string previewed(const std::string& name, int seed = 0) {
    auto path = jpeg_file(name, seed, 200, 150);
    add_job("original", {path});
    // Only queued rows are processed here; the check that follows makes sure each test starts from
    // a finished preview.
    run_pass(upload_photo, FileStatus::Queued);
    EXPECT_EQ(row(path).status, "original_waiting");
    return path;
  }
  std::string original_path(const std::string& path) {
    // With no photo id the segment is empty instead of throwing, so the path simply matches
    // nothing.
    return "/events/" + event_id + "/photos/" + row(path).photo_id.value_or("") + "/original";
  }
  test::FileRow send_original(const std::string& path) {
    run_pass(upload_original, FileStatus::OriginalWaiting);
    return row(path);
  }
};

TEST_F(OriginalUploadTest, TheUntouchedFileIsSentAndTheRowIsDone) {
  auto path = previewed("IMG_9.jpg");
  auto file = send_original(path);

  EXPECT_EQ(file.status, "done");
  EXPECT_EQ(file.original_sent, 1);
  EXPECT_FALSE(file.error);
  auto photo = service.photo(*file.photo_id);
  ASSERT_TRUE(photo);
  EXPECT_TRUE(photo->original_received);
  EXPECT_EQ(photo->original_file_name, "IMG_9.jpg");
  EXPECT_EQ(photo->original_bytes, test::read_file(path));
  auto request = service.last_request("POST", original_path(path));
  ASSERT_TRUE(request);
  ASSERT_EQ(request->files.size(), 1u);
  EXPECT_EQ(request->files[0].field, "file");
  EXPECT_EQ(request->files[0].content_type, "image/jpeg");
  // The original goes alone, as one part named "file", with no text fields next to it.
  EXPECT_TRUE(request->fields.empty());
}

TEST_F(OriginalUploadTest, AFileChangedSinceItsPreviewFailsWithTheServicesRefusal) {
  auto path = previewed("a.jpg");
  // A different seed changes the bytes after the preview went out; the row fails but keeps its
  // photo id.
  test::write_file(path, test::jpeg_photo(200, 150, 7));
  auto file = send_original(path);
  EXPECT_EQ(file.status, "failed");
  EXPECT_TRUE(file.photo_id);  // the photo itself stays in the event
  EXPECT_EQ(file.error,
            "Original not added: The file changed after its preview was sent, so the photo stays standard. "
            "Upload it again to replace it.");
}

// One answer together with the row status, error text and page event it should lead to; an empty
// event means neither event is expected.
struct OriginalRefusal {
  const char* name;
  ScriptedAnswer answer;
  std::string status;
  std::string error;
  const char* event;
};

// Keeps the listed test names stable: without it gtest prints the case's raw bytes.
void PrintTo(const OriginalRefusal& c, std::ostream* os) { *os << c.name; }

class OriginalRefusalTest : public OriginalUploadTest, public ::testing::WithParamInterface<OriginalRefusal> {};

TEST_P(OriginalRefusalTest, LeadsToItsTransition) {
  const auto& c = GetParam();
  auto path = previewed("a.jpg");
  service.script("POST", original_path(path), c.answer);
  auto file = send_original(path);

  EXPECT_EQ(file.status, c.status);
  EXPECT_EQ(file.error.value_or(""), c.error);
  // Each case expects at most one of the two events, and none when its event is empty.
  EXPECT_EQ(events_named("job-stopped").size(), c.event == std::string("job-stopped") ? 1u : 0u);
  EXPECT_EQ(events_named("storage-full").size(), c.event == std::string("storage-full") ? 1u : 0u);
}

// The two 404 answers differ only in detail text: a missing photo fails only the row, while a
// missing event also stops the job. A 403 is either storage full (the row is held) or another
// refusal that stops the job. 500 and 429 leave the row waiting, with the busy text put before the
// 429 message. Any 2xx body, even HTML, completes the row.
const OriginalRefusal kRefusals[] = {
    {"TooLarge", ScriptedAnswer::json(413, {{"detail", "x"}}), "failed", "Original not added: Too large to send (over 95 MB)",
     ""},
    {"PhotoDeleted", ScriptedAnswer::json(404, {{"detail", "Photo not found"}}), "failed",
     "Original not added: The photo was deleted from the event, so its original wasn't sent", ""},
    {"EventGone", ScriptedAnswer::json(404, {{"detail", "Event not found"}}), "failed",
     "Original not sent: Event not found", "job-stopped"},
    {"StorageFull", ScriptedAnswer::json(403, {{"detail", "Photo storage is full"}}), "original_held",
     "Photo storage is full", "storage-full"},
    {"NotKept", ScriptedAnswer::json(403, {{"detail", "Plan keeps no originals"}}), "failed",
     "Original not sent: Plan keeps no originals", "job-stopped"},
    {"BadRequest", ScriptedAnswer::json(400, {{"detail", "Bad audience"}}), "failed", "Original not added: Bad audience",
     ""},
    {"ServerError", ScriptedAnswer::json(500, {{"detail", "Oops"}}), "original_waiting", "Oops", ""},
    {"Busy", ScriptedAnswer::json(429, {{"detail", "Slow down"}}), "original_waiting",
     "Quorilo is busy or restarting: Slow down", ""},
    {"AnyBodyIsFine", ScriptedAnswer::text(201, "<html>"), "done", "", ""},
};

// Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(Answers, OriginalRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The scheduler's whole road: the first originals to arrive are refused with
// 409 and 413, each refusal fails only its own row, the others go through.
TEST_F(OriginalUploadTest, RefusedOriginalsFailOnlyTheirRowsWhileTheSchedulerSendsTheRest) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(jpeg_file("p" + std::to_string(i) + ".jpg", i, 120, 90));
  const std::string any_original = "/events/" + event_id + "/photos/*/original";
  // Two answers for any photo's original; the tally below shows one request got 409, one got 413,
  // and the rest got 200.
  service.script("POST", any_original, ScriptedAnswer::json(409, {{"detail", "The original does not match"}}));
  service.script("POST", any_original, ScriptedAnswer::json(413, {{"detail", "Request body too large"}}));
  add_job("original", paths);
  start_scheduler();
  // Waits until the scheduler has no work left before anything is inspected.
  ASSERT_TRUE(settled());

  // Which photo got which answer, as the service saw it.
  std::map<std::string, int> answered;
  for (const auto& request : service.requests()) {
    if (request.path.ends_with("/original")) {
      // Takes the segment just before "/original": "/events/E/photos/P/original" gives "P".
      auto id = request.path.substr(0, request.path.size() - std::string("/original").size());
      answered[id.substr(id.rfind('/') + 1)] = request.status;
    }
  }
  // Every photo's original was requested, so the lookup below never falls back to operator[]'s 0.
  ASSERT_EQ(answered.size(), paths.size());
  const std::map<int, std::string> sentence = {
      {409, "Original not added: The file changed after its preview was sent, so the photo stays standard. "
            "Upload it again to replace it."},
      {413, "Original not added: Too large to send (over 95 MB)"}};
  std::map<int, int> seen;
  for (const auto& path : paths) {
    auto file = row(path);
    ASSERT_TRUE(file.photo_id) << path;
    int status = answered[*file.photo_id];
    ++seen[status];
    // The service keeps an original only where it answered 200.
    EXPECT_EQ(service.photo(*file.photo_id)->original_received, status == 200) << path;
    if (status == 200) {
      EXPECT_EQ(file.status, "done") << path;
      EXPECT_EQ(file.original_sent, 1);
      EXPECT_FALSE(file.error);
    } else {
      EXPECT_EQ(file.status, "failed") << path;
      EXPECT_EQ(file.original_sent, 0);
      EXPECT_EQ(file.error, sentence.at(status));
    }
  }
  // Four photos: two went through, and one each was refused with 409 and with 413.
  EXPECT_EQ(seen, (std::map<int, int>{{200, 2}, {409, 1}, {413, 1}}));
  // A refusal of one row sets no hold_off_until, so the scheduler keeps sending the other rows.
  EXPECT_EQ(worker->hold_off_until.load(), 0);  // neither refusal holds the others off
  ASSERT_TRUE(test::eventually([&] { return events_named("all-finished").size() == 1; }));
  // The refused originals' photos are in the gallery; only two originals count.
  EXPECT_EQ(events_named("all-finished")[0].payload.dump(),
            R"({"added":4,"events":["Summer party"],"failed":0,"held":0,"originals":2})");
}

TEST_F(OriginalUploadTest, StorageFullHoldsTheJobsOriginalsWithoutMarkingItFull) {
  auto path = previewed("a.jpg");
  service.script("POST", original_path(path), ScriptedAnswer::json(403, {{"detail", "Photo storage is full"}}));
  send_original(path);
  // The job's originals_full column stays 0, yet the page gets one storage-full event naming job
  // 1.
  auto full = query_int64(db->lock(), "SELECT originals_full FROM jobs");
  ASSERT_TRUE(full && *full);
  EXPECT_EQ(**full, 0);
  auto told = events_named("storage-full");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload.dump(), R"({"job":1,"message":"Photo storage is full"})");
}

TEST_F(OriginalUploadTest, AMissingFileInAFolderStillThereFails) {
  auto path = previewed("a.jpg");
  // Only the file is removed; its folder is still there.
  std::filesystem::remove(path);
  auto file = send_original(path);
  EXPECT_EQ(file.status, "failed");
  EXPECT_EQ(file.error, "The original is no longer there (moved or deleted)");
}

TEST_F(OriginalUploadTest, AnIncompleteFileIsSentAnywayAndTheServiceDecides) {
  auto path = previewed("a.jpg");
  auto bytes = test::read_file(path);
  // Without its last two bytes the file has no JPEG end marker, yet it is sent exactly once and
  // the service's refusal decides the row.
  test::write_file(path, bytes.substr(0, bytes.size() - 2));  // no end marker any more
  auto file = send_original(path);
  EXPECT_EQ(service.request_count("POST", original_path(path)), 1);
  EXPECT_EQ(file.status, "failed");
  // rfind at position 0 returning 0 means the error text starts with that prefix.
  EXPECT_EQ(file.error.value_or("").rfind("Original not added: The file changed", 0), 0u);
}

TEST_F(OriginalUploadTest, NoAnswerPostponesAndHoldsEveryUploadOff) {
  auto path = previewed("a.jpg");
  service.script("POST", original_path(path), ScriptedAnswer::no_answer());
  auto before = unix_now();
  auto file = send_original(path);
  EXPECT_EQ(file.status, "original_waiting");
  // No answer at all puts the row back to waiting, prefixed by the connection text.
  EXPECT_EQ(file.error.value_or("").rfind("Waiting for a connection (", 0), 0u);
  // The attempt is not counted, and every upload is held off for at least a second from now, with
  // the outage start recorded.
  EXPECT_EQ(file.attempts, 0);
  EXPECT_GE(worker->hold_off_until.load(), before + 1);
  EXPECT_GE(worker->outage_since.load(), before);
}

}  // namespace
}  // namespace quorilo

namespace quorilo {
namespace {

// A name from an old card, in Latin-1: both passes find the file by its
// text and send it under a name with U+FFFD in place of the byte.
TEST_F(OriginalUploadTest, APhotoWhoseNameIsNotUtf8IsSentBothTimes) {
  const std::string file = jpeg_file("caf\xE9.jpg", 1, 300, 200);
  // The job is stored under the text form of the path, and both passes have to find the file on
  // disk from that text.
  const std::string text = path_text(file);
  add_job("original", {text});
  run_pass(upload_photo, FileStatus::Queued);
  auto first = row(text);
  ASSERT_EQ(first.status, "original_waiting") << first.error.value_or("");
  auto photo = service.photo(*first.photo_id);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->file_name, "caf\xEF\xBF\xBD.jpg");

  run_pass(upload_original, FileStatus::OriginalWaiting);
  EXPECT_EQ(row(text).status, "done");
  photo = service.photo(*first.photo_id);
  EXPECT_EQ(photo->original_file_name, "caf\xEF\xBF\xBD.jpg");
  // The stored original holds the file's own bytes, read through its raw name.
  EXPECT_EQ(photo->original_bytes, test::read_file(file));
}

}  // namespace
}  // namespace quorilo
