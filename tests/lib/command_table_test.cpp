/*
 * Checks the application's own command table: how many commands it holds, which run on the
 * caller's thread and which take state. It also checks how the real commands answer through a
 * CommandRouter built over the default table. The fixture opens a queue database in a temporary
 * folder, routes each call through invoke_handler and waits up to ten seconds for the answer.
 * Further tests show that queue commands answer empty results on an empty database and pass
 * database errors on verbatim. They also show that add_photos keeps a sub-event's id for the
 * upload and its name for the queue view.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "lib/command_router.h"
#include "queue/account.h"
#include "queue/claim.h"
#include "queue/statement.h"
#include "queue/worker_start.h"
#include "worker/photo_upload.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(CommandTable, HoldsTheTwentyOneCommandsWithTheQueueOnesOnTheCallersThread) {
  std::set<std::string_view> names, main_thread;
  // Only scan_photos is expected to run without state; every other command needs it.
  for (const auto& c : app_commands()) {
    names.insert(c.name);
    if (c.runs == Runs::MainThread) main_thread.insert(c.name);
    EXPECT_EQ(c.takes_state, c.name != "scan_photos") << c.name;
  }
  // Equal counts of distinct names and of entries mean no name appears twice.
  EXPECT_EQ(names.size(), 21u);
  EXPECT_EQ(app_commands().size(), 21u);
  // Nine commands run on the caller's thread, so the other twelve run as tasks.
  EXPECT_EQ(main_thread, (std::set<std::string_view>{"queue_view", "job_details", "set_paused", "retry_failed",
                                                      "cancel_job", "stop_watching", "clear_finished",
                                                      "take_open_request", "drop_sign_in_ticket"}));
}

class AppCommands : public ::testing::Test {
 protected:
  test::TempDir dir;
  RuntimeHandle runtime = std::make_shared<Runtime>();
  AppStateSlotHandle slot = std::make_shared<AppStateSlot>();
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  // Built over the default command table, sharing this fixture's runtime and slot.
  CommandRouter router{runtime, slot};

  void register_state() {
    ASSERT_TRUE(slot->manage(AppState{nullptr, db, make_worker_shared(*db), std::make_shared<PendingRequests>()}));
  }
  Result<Json> call(std::string_view name, Json payload = Json::object()) {
    // The promise is held by shared_ptr so the reply callback keeps it alive even if this call has
    // already returned after a timeout.
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    if (!router.invoke_handler({std::string(name), std::move(payload),
                                [promise](Result<Json> answer) { promise->set_value(std::move(answer)); }}))
      return Error("(not handled)");
    if (future.wait_for(10s) != std::future_status::ready) return Error("(no answer)");
    return future.get();
  }
};

TEST_F(AppCommands, BeforeSetUpEndsOnlyTheScanRuns) {
  test::write_file(dir / "picked" / "a.jpg", "x");
  for (const auto& c : app_commands()) {
    // Every command gets the same payload; those that need state fail before their arguments
    // matter.
    auto answer = call(c.name, {{"paths", {(dir / "picked").string()}}});
    if (c.name == "scan_photos") {
      ASSERT_TRUE(answer.ok()) << answer.error().message();
      // scan_photos lists the file found under the picked folder and names the source after that
      // folder.
      EXPECT_EQ((*answer)["files"], Json::array({(dir / "picked" / "a.jpg").string()}));
      EXPECT_EQ((*answer)["source"], "picked");
    } else {
      ASSERT_FALSE(answer.ok()) << c.name;
      EXPECT_EQ(answer.error().message(), "state not managed for field `state` on command `" + std::string(c.name) + "`");
    }
  }
}

TEST_F(AppCommands, QueueCommandsAnswerAndPassDatabaseFailuresOnUnchanged) {
  register_state();
  EXPECT_EQ(*call("clear_finished"), nullptr);  // no account bound: hides nothing
  EXPECT_EQ(*call("retry_failed"), nullptr);
  // A null jobId is accepted like an absent one, so retry_failed's jobId is optional.
  EXPECT_EQ(*call("retry_failed", {{"jobId", nullptr}}), nullptr);
  // An unknown job gives an empty list, not an error.
  EXPECT_EQ(*call("job_details", {{"jobId", 7}}), Json::array());
  // An empty queue shows no jobs and no failures, and is not paused.
  EXPECT_EQ(*call("queue_view"), (Json{{"jobs", Json::array()}, {"failures", Json::array()}, {"paused", false}}));

  // Dropping the files table makes the next queries fail, and the commands return the database's
  // message unchanged as their error text.
  ASSERT_TRUE(execute(db->lock(), "DROP TABLE files").ok());
  for (const char* name : {"clear_finished", "cancel_job"}) {
    auto answer = call(name, {{"jobId", 1}});
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error().message(), "no such table: files") << name;
  }
}

TEST_F(AppCommands, AddPhotosNeedsAnAudienceListButTakesAnEmptyOne) {
  register_state();
  // Every required argument except audienceIds is present, so the error names that key.
  Json args{{"eventId", "e"},       {"eventName", "E"}, {"quality", "hd"}, {"files", {"/nowhere/a.jpg"}},
            {"unsupported", Json::array()}, {"source", "s"}};
  EXPECT_EQ(call("add_photos", args).error().message(),
            "invalid args `audienceIds` for command `add_photos`: command add_photos missing required key audienceIds");
  // An empty list satisfies the audience argument, so reading gets past it.
  args["audienceIds"] = Json::array();
  // The arguments are read; the body then finds no account bound.
  EXPECT_EQ(call("add_photos", args).error().message(), "Not signed in yet: wait a moment and try again.");
}

// The page names the sub-event by id and by name; the id goes to the
// service with each photo, the name is what the queue shows.
TEST_F(AppCommands, AddPhotosPutsTheSubEventsIdAndNameEachInItsPlace) {
  register_state();
  // Binding an account lets add_photos get past the sign-in check.
  ASSERT_TRUE(bind_account(*db, std::string("acc-1")).ok());
  Json args{{"eventId", "ev-1"},          {"eventName", "Wedding"},   {"quality", "hd"},
            {"files", {"/photos/a.jpg"}}, {"unsupported", Json::array()}, {"source", "photos"},
            {"subEventId", "sub-7"},      {"subEventName", "Ceremony"},   {"audienceIds", Json::array()}};
  auto added = call("add_photos", args);
  ASSERT_TRUE(added.ok()) << added.error().message();

  auto view = call("queue_view");
  ASSERT_TRUE(view.ok()) << view.error().message();
  ASSERT_EQ((*view)["jobs"].size(), 1u);
  // The queue view shows the sub-event by its name.
  EXPECT_EQ((*view)["jobs"][0]["sub_event_name"], "Ceremony");

  // Reads the queued upload straight from the database to see what would be sent.
  auto candidate = next_upload_candidate(db->lock(), INT64_MAX, FileStatus::Queued);
  ASSERT_TRUE(candidate.ok() && candidate->has_value());
  EXPECT_EQ((*candidate)->sub_event_id, "sub-7");
  PreparedPhoto photo;
  // Only the body and file name are filled in before the form is built.
  photo.jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  photo.file_name = "a.jpg";
  // Builds the upload form for that candidate and takes it as one string.
  const std::string form = photo_form(photo, plan_quality("hd", "/photos/a.jpg", 4), **candidate).finish();
  // The id is the value of a form field named sub_event_id, and the name appears nowhere in the
  // form.
  EXPECT_NE(form.find("name=\"sub_event_id\"\r\n\r\nsub-7\r\n"), std::string::npos) << form;
  EXPECT_EQ(form.find("Ceremony"), std::string::npos);
}

}  // namespace
}  // namespace quorilo
