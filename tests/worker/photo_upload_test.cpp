/*
 * Drives upload_photo one pass at a time against the development service through PipelineTest.
 * Each test adds a job and claims its row as the scheduler does, then runs the pass on a thread of
 * its own. It then reads the row, the service's stored photos and request counts, the worker's
 * shared hold-off and outage clocks, and the events sent to the front end. A scripted answer
 * replaces the service's reply to the upload POST and has to be set before the pass runs. The
 * refusal table maps each reply to the row status, error text and event it must produce.
 */
#include "worker/photo_upload.h"

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "queue/transitions.h"
#include "worker/original_upload.h"

namespace quorilo {
namespace {

using dev::ScriptedAnswer;
using test::PipelineTest;

// Adds only the event's upload URL and a one-call helper on top of the pipeline fixture.
class PhotoUploadTest : public PipelineTest {
 protected:
  // Built from the fixture's current event_id, so a test that switches event must do so before
  // scripting or counting requests on this path.
  std::string upload_path() const { return "/events/" + event_id + "/photos/upload"; }

  // One queued file of a new job, sent once by the first pass.
  test::FileRow send_one(const std::string& quality, const std::string& path) {
    add_job(quality, {path});
    // claim marks the row Sending and clears its photo_id before the pass runs, so any photo_id
    // read afterwards was written by this pass.
    run_pass(upload_photo, FileStatus::Queued);
    return row(path);
  }
};

TEST_F(PhotoUploadTest, StandardPhotoIsAddedAndDone) {
  auto path = jpeg_file("IMG_1.jpg");
  auto file = send_one("standard", path);

  EXPECT_EQ(file.status, "done");
  ASSERT_TRUE(file.photo_id);
  auto photo = service.photo(*file.photo_id);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->event_id, event_id);
  EXPECT_EQ(photo->file_name, "IMG_1.jpg");
  EXPECT_EQ(photo->content_type, "image/jpeg");
  // Only the quality field reaches the service: no visibility or audience fields go when the job
  // has none.
  EXPECT_EQ(photo->fields, (dev::NameValues{{"quality", "standard"}}));
  auto request = service.last_request("POST", upload_path());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("x-client-platform"), "desktop");
  // rfind with position 0 checks a prefix: the header must start with "Bearer ".
  EXPECT_EQ(request->header("authorization").value_or("").rfind("Bearer ", 0), 0u);
}

TEST_F(PhotoUploadTest, OriginalQualityAnnouncesTheOriginalAndWaitsForIt) {
  // Seed 1 gives these pixels a content different from seed 0, and 300×200 is the size used
  // wherever an original is to follow.
  auto path = jpeg_file("big.jpg", 1, 300, 200);
  auto file = send_one("original", path);

  EXPECT_EQ(file.status, "original_waiting");
  ASSERT_TRUE(file.photo_id);
  auto photo = service.photo(*file.photo_id);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->field("quality"), "original");
  EXPECT_EQ(photo->field("original_later"), "true");
  // The announced size is the file's size on disk, not the size of the JPEG prepared for the form.
  EXPECT_EQ(photo->announced_original_size, std::filesystem::file_size(path));
  EXPECT_FALSE(photo->field("hd"));
}

TEST_F(PhotoUploadTest, OriginalQualityOnAPngSendsHd) {
  auto file = send_one("original", png_file("drawing.png"));
  EXPECT_EQ(file.status, "done");
  auto photo = service.photo(file.photo_id.value_or(""));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->field("quality"), "hd");
  EXPECT_EQ(photo->field("hd"), "true");
  // The PNG is converted before sending, so the stored name takes the .jpg extension.
  EXPECT_EQ(photo->file_name, "drawing.jpg");
}

TEST_F(PhotoUploadTest, RestrictedAudienceIsSentPerMember) {
  auto event = service.events();
  // Uses the first event of the development service that has members, since a restricted audience
  // needs real member IDs.
  auto group = std::find_if(event.begin(), event.end(), [](const dev::Event& e) { return !e.members.empty(); });
  ASSERT_NE(group, event.end());
  event_id = group->id;
  std::vector<std::string> members;
  for (const auto& m : group->members) members.push_back(m.id);
  auto path = jpeg_file("a.jpg");
  add_job("standard", {path}, "restricted", members);
  run_pass(upload_photo, FileStatus::Queued);

  auto file = row(path);
  ASSERT_EQ(file.status, "done") << file.error.value_or("");
  auto photo = service.photo(*file.photo_id);
  dev::NameValues expected{{"quality", "standard"}, {"visibility", "restricted"}};
  // One audience_user_ids field per member, in the order given to add_job, after quality and
  // visibility.
  for (const auto& m : members) expected.emplace_back("audience_user_ids", m);
  EXPECT_EQ(photo->fields, expected);
}

TEST_F(PhotoUploadTest, APhotoAlreadyThereIsSkippedWithItsPhotoId) {
  // The copy is byte-identical, so the service recognises it as the same photo; seed 3 keeps it
  // apart from photos of other tests.
  auto first = send_one("standard", jpeg_file("a.jpg", 3));
  auto copy = dir / "copy.jpg";
  std::filesystem::copy_file(dir / "a.jpg", copy);
  auto second = send_one("standard", copy.string());

  EXPECT_EQ(second.status, "skipped");
  EXPECT_EQ(second.photo_id, first.photo_id);
  // The skipped row takes the existing photo's ID instead of getting a new one.
  EXPECT_EQ(second.error, "Already in this event");
}

// The row after one scripted answer to the upload.
struct RefusalCase {
  const char* name;
  ScriptedAnswer answer;
  // Matters for the storage-full cases: the same 403 gives a different outcome when an original
  // was to follow.
  std::string quality;
  std::string status;
  std::string error;  // the row's error, or its beginning when it ends with "…"
  const char* event;  // the front-end event that must follow, or null
};

// Keeps the listed test names stable: without it gtest prints the case's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Runs the same pass once per entry of kRefusals.
class PhotoRefusalTest : public PhotoUploadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PhotoRefusalTest, LeadsToItsTransition) {
  const auto& c = GetParam();
  service.script("POST", upload_path(), c.answer);
  auto path = jpeg_file("a.jpg");
  auto file = send_one(c.quality, path);

  EXPECT_EQ(file.status, c.status);
  std::string error = file.error.value_or("");
  if (c.error.ends_with("…"))
    EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << error;
  else
    EXPECT_EQ(error, c.error);
  if (c.event) {
    auto told = events_named(c.event);
    ASSERT_EQ(told.size(), 1u);
    // Exactly one event of the named kind must have been sent, and its message carries the error
    // text.
    EXPECT_EQ(told[0].payload["message"], c.status == "storage_held" ? c.error : error);
  } else {
    // Retried and plain-failure outcomes must stop neither the job nor uploads for lack of
    // storage.
    EXPECT_TRUE(events_named("job-stopped").empty());
    EXPECT_TRUE(events_named("storage-full").empty());
  }
}

// Replies that leave the row queued for another try: a 5xx, no answer, a non-JSON body, an empty
// 204, and an empty photo list. 400, 402 and 404 fail the row, and the bad-audience 400, 402 and
// 404 also stop the job. A storage-full 403 holds the row when an original was planned but fails
// it otherwise. Any other status is reported with its standard reason phrase.
const RefusalCase kRefusals[] = {
    {"ServerError", ScriptedAnswer::json(500, {{"detail", "Oops"}}), "standard", "queued", "Oops", nullptr},
    {"Busy", ScriptedAnswer::json(503, {{"detail", "Down"}}), "standard", "queued",
     "Quorilo is busy or restarting: Down", nullptr},
    {"NoAnswer", ScriptedAnswer::no_answer(), "standard", "queued", "Waiting for a connection (…", nullptr},
    {"NotJson", ScriptedAnswer::text(200, "<html>"), "standard", "queued", "an unexpected answer (…", nullptr},
    {"EmptyNoContent", ScriptedAnswer::text(204, ""), "standard", "queued", "an unexpected answer (…", nullptr},
    {"NothingAdded", ScriptedAnswer::json(200, {{"photos", nlohmann::json::array()}}), "standard", "queued",
     "The server didn't add the photo", nullptr},
    {"BadFile", ScriptedAnswer::json(400, {{"detail", "Bad file"}}), "standard", "failed", "Bad file", nullptr},
    {"BadAudience", ScriptedAnswer::json(400, {{"detail", "Unknown Audience member"}}), "standard", "failed",
     "Unknown Audience member Choose who can see again and add the photos again.", "job-stopped"},
    {"EventGone", ScriptedAnswer::json(404, {{"detail", "Event not found"}}), "standard", "failed",
     "Event not found", "job-stopped"},
    {"PlanOver", ScriptedAnswer::json(402, {{"detail", "Upgrade"}}), "standard", "failed", "Upgrade", "job-stopped"},
    {"StorageFullWithOriginal", ScriptedAnswer::json(403, {{"detail", "Photo Storage is full"}}), "original",
     "storage_held", "Photo Storage is full", "storage-full"},
    {"StorageFullWithoutOriginal", ScriptedAnswer::json(403, {{"detail", "Photo storage is full"}}), "standard",
     "failed", "Photo storage is full", "job-stopped"},
    {"OtherClientError", ScriptedAnswer::json(418, {{"message", "x"}}), "standard", "failed",
     "The server answered 418 I'm a teapot", nullptr},
};

// The name lambda gives each instantiation its table name, for example
// Answers/PhotoRefusalTest.LeadsToItsTransition/Busy.
INSTANTIATE_TEST_SUITE_P(Answers, PhotoRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing reply counts as no attempt (attempts stays 0). It pushes the row back at least 30 s
// and holds every upload off for the fixture's one-second hold-off, and it records when the outage
// started.
TEST_F(PhotoUploadTest, ConnectionTroubleHoldsEveryUploadOffAndStartsAnOutage) {
  service.script("POST", upload_path(), ScriptedAnswer::no_answer());
  auto before = unix_now();
  auto file = send_one("standard", jpeg_file("a.jpg"));

  EXPECT_EQ(file.attempts, 0);
  EXPECT_GE(file.not_before, before + 30);
  EXPECT_GE(worker->hold_off_until.load(), before + 1);
  EXPECT_GE(worker->outage_since.load(), before);

  // A later failure of the same outage keeps its start; a success ends it.
  worker->outage_since = before - 100;
  service.script("POST", upload_path(), ScriptedAnswer::json(503, {{"detail", "Down"}}));
  // Seeds 1 and 2 make b.jpg and c.jpg distinct photos, so neither is skipped as already there. A
  // 503 counts as a busy wait, not an attempt.
  auto busy = send_one("standard", jpeg_file("b.jpg", 1));
  EXPECT_EQ(busy.busy_waits, 1);
  EXPECT_EQ(worker->outage_since.load(), before - 100);
  send_one("standard", jpeg_file("c.jpg", 2));
  // The successful upload of c.jpg resets the outage start to 0.
  EXPECT_EQ(worker->outage_since.load(), 0);
}

// A 500 is a reply, so it ends an outage already running (5 becomes 0). It counts one attempt and
// delays only this row by at least 15 s, with no hold-off for the others.
TEST_F(PhotoUploadTest, ServerErrorBacksOffWithoutHoldingOthers) {
  service.script("POST", upload_path(), ScriptedAnswer::json(500, {{"detail", "Oops"}}));
  worker->outage_since = 5;
  auto before = unix_now();
  auto file = send_one("standard", jpeg_file("a.jpg"));
  EXPECT_EQ(file.attempts, 1);
  EXPECT_GE(file.not_before, before + 15);
  EXPECT_EQ(worker->hold_off_until.load(), 0);
  EXPECT_EQ(worker->outage_since.load(), 0);
}

TEST_F(PhotoUploadTest, ExpiredTokenIsRefreshedOnceAndSentAgain) {
  service.expire_access_tokens();
  auto file = send_one("standard", jpeg_file("a.jpg"));
  EXPECT_EQ(file.status, "done");
  // Two upload POSTs: the one refused with the expired token and the one sent again after a single
  // refresh.
  EXPECT_EQ(service.request_count("POST", upload_path()), 2);
  EXPECT_EQ(service.request_count("POST", "/auth/refresh"), 1);
}

TEST_F(PhotoUploadTest, RefusedRefreshSignsOutAndTheRowWaitsForAConnection) {
  const SignIn refused = api->held_session()->sign_in;
  service.expire_access_tokens();
  service.revoke_refresh_tokens();
  const std::string path = jpeg_file("a.jpg");
  auto file = send_one("standard", path);
  EXPECT_EQ(file.status, "queued");
  // The row keeps its queued status with the signed-out text rather than failing, and its
  // not_before is not moved into the future.
  EXPECT_EQ(file.error, test::kWaitsForItsAccount);
  // No wait of its own: the account's next sign-in sends it at once.
  EXPECT_LE(file.not_before, unix_now());
  EXPECT_FALSE(api->is_signed_in());

  // Signed out: the next attempt sends nothing.
  run_pass(upload_photo, FileStatus::Queued, refused);
  EXPECT_EQ(row(path).error, test::kWaitsForItsAccount);
  EXPECT_EQ(service.request_count("POST", upload_path()), 1);
}

// A pass keeps to the sign-in its account was bound under: once the person
// signed in anew, not even its first try goes out, and the row waits in its
// own job for that account's next sign-in.
TEST_F(PhotoUploadTest, APassOfASignInThatHasEndedSendsNothing) {
  // Captured before the other account's tokens are stored, so the context below names a sign-in
  // that has already ended.
  const SignIn bound_under = api->held_session()->sign_in;
  auto other = service.issue_tokens(dev::other_account().id);
  ASSERT_TRUE(api->store_session(TokenPair{other.access_token, other.refresh_token}));
  const std::string path = jpeg_file("a.jpg");
  add_job("standard", {path});
  UploadCandidate candidate = claim(FileStatus::Queued);
  UploadContext ctx = context();
  ctx.sign_in = bound_under;
  // Run on a thread of its own, as run_pass does, because the pass is given a context that differs
  // from the fixture's default.
  std::thread([&] { upload_photo(candidate, ctx); }).join();
  EXPECT_EQ(row(path).status, "queued");
  EXPECT_EQ(row(path).error, test::kWaitsForItsAccount);
  EXPECT_EQ(service.request_count("POST", upload_path()), 0);
}

TEST_F(PhotoUploadTest, ReadinessDecidesBeforeAnythingIsSent) {
  auto missing = dir / "gone.jpg";
  auto incomplete = dir / "half.jpg";
  // The first 300 bytes of a real JPEG carry no end marker, so the file reads as still being
  // copied.
  test::write_file(incomplete, test::jpeg_photo(64, 48).substr(0, 300));
  auto link = dir / "link.jpg";
  // The link's target is a complete JPEG; the link itself is what makes the row fail.
  std::filesystem::create_symlink(jpeg_file("target.jpg"), link);

  EXPECT_EQ(send_one("standard", missing.string()).error, "The file is no longer there (moved or deleted)");
  EXPECT_EQ(send_one("standard", incomplete.string()).error, "The file looks incomplete (still being copied?)");
  auto linked = send_one("standard", link.string());
  EXPECT_EQ(linked.status, "failed");
  EXPECT_EQ(linked.error, "The file became a link to another file, so it wasn't sent");
  // None of the three files reaches the service: readiness is checked before the photo is prepared
  // or sent.
  EXPECT_EQ(service.request_count("POST", upload_path()), 0);
}

TEST_F(PhotoUploadTest, DamagedPhotoFailsWithThePreparationsSentence) {
  auto damaged = dir / "damaged.jpg";
  // 21 bytes: start marker, an APP0 marker, fifteen bytes of text and the end marker. It passes
  // the readiness check but cannot be decoded when the photo is prepared.
  test::write_file(damaged, std::string("\xFF\xD8\xFF\xE0GARBAGE-GARBAGE\xFF\xD9", 21));
  auto file = send_one("standard", damaged.string());
  EXPECT_EQ(file.status, "failed");
  EXPECT_FALSE(file.error.value_or("").empty());
  EXPECT_EQ(service.request_count("POST", upload_path()), 0);
}

// The service stores the photo, then the connection drops before its answer.
// The form is not sent again by itself: the pass is a connection failure and
// the row waits for a connection. Its next pass lands on the photo already
// there, and the row waits for that photo's original: one photo, one original.
TEST_F(PhotoUploadTest, AFormWhoseAnswerWasLostIsNotResentUntilItsNextPass) {
  auto path = jpeg_file("a.jpg", 1, 300, 200);
  add_job("original", {path});
  auto lost = ScriptedAnswer::no_answer();
  // With process set, the service stores the photo before the reply is lost.
  lost.process = true;
  service.script("POST", upload_path(), lost);
  UploadCandidate candidate = claim(FileStatus::Queued);
  std::thread([&] {
    ASSERT_TRUE(api->fetch_me());  // leaves this thread a connection to reuse
    upload_photo(candidate, context());
  }).join();

  EXPECT_EQ(service.request_count("POST", upload_path()), 1);
  ASSERT_EQ(service.photos().size(), 1u);
  EXPECT_EQ(row(path).status, "queued");
  EXPECT_TRUE(row(path).error->starts_with("Waiting for a connection (")) << *row(path).error;
  // A lost reply is handled as a connection failure, which also holds off other uploads.
  EXPECT_GT(worker->hold_off_until.load(), 0);

  // Clears the row's wait and the hold-off delay so the next pass can claim it at once.
  end_waits();
  run_pass(upload_photo, FileStatus::Queued);
  // The second POST reaches the service, which finds the photo already stored; the row takes that
  // photo's ID and waits for its original.
  EXPECT_EQ(service.request_count("POST", upload_path()), 2);
  auto file = row(path);
  EXPECT_EQ(file.status, "original_waiting");
  EXPECT_EQ(file.photo_id, service.photos()[0].photo_id);

  // Only the original is sent this time, and it attaches to the single stored photo.
  run_pass(upload_original, FileStatus::OriginalWaiting);
  EXPECT_EQ(row(path).status, "done");
  ASSERT_EQ(service.photos().size(), 1u);
  EXPECT_TRUE(service.photos()[0].original_received);
}

TEST_F(PhotoUploadTest, FullOriginalsHoldTheFileWithoutPreparingIt) {
  auto path = jpeg_file("a.jpg");
  auto job = add_job("original", {path});
  // Marks the job's originals as held for full storage before any pass runs.
  ASSERT_TRUE(hold_originals(*db, job, "full", /*mark_full=*/true));
  run_pass(upload_photo, FileStatus::Queued);
  auto file = row(path);
  EXPECT_EQ(file.status, "storage_held");
  // The row is held with this text without being prepared, and nothing reaches the service.
  EXPECT_EQ(file.error, "Photo storage is full: waiting for space or a bigger plan");
  EXPECT_EQ(service.request_count("POST", upload_path()), 0);
}

}  // namespace
}  // namespace quorilo

namespace quorilo {
namespace {

// Another program holds the queue locked past the wait for a lock while the
// photo is being sent: the outcome is written once the lock is gone, and the
// row does not stay in flight.
TEST_F(PhotoUploadTest, AnOutcomeRefusedByABrieflyLockedDatabaseIsWrittenOnceItIsBack) {
  auto path = jpeg_file("a.jpg");
  add_job("standard", {path});
  UploadCandidate candidate = claim(FileStatus::Queued);

  // A second SQLite connection to the same queue file; BEGIN EXCLUSIVE keeps the pass from writing
  // until COMMIT.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "queue.sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread pass([&] { upload_photo(candidate, context()); });
  // Held from the moment the service has the photo, past the 5 s wait for a
  // lock of the outcome's write that follows.
  EXPECT_TRUE(test::eventually([&] { return service.photos().size() == 1; }, std::chrono::seconds(60)));
  // 6.5 s outlasts the 5 s the outcome's write waits for the lock, so that first write is refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  pass.join();

  // The outcome is written after the lock is released: the row ends done, not Sending, and the
  // photo is stored only once.
  EXPECT_EQ(row(path).status, "done");
  EXPECT_EQ(service.photos().size(), 1u);
}

}  // namespace
}  // namespace quorilo
