/*
 * Tests the tray: the functions that word the status line and the pause item, the fixed menu
 * layout, and tray_texts counting waiting files in the queue. It also covers on_tray_menu_event
 * acting on the worker, the stored settings and the application handle, and the refresher that
 * repaints a tray over time. QueueFixture supplies the database, the worker and helpers that bind
 * accounts and add jobs and files. The pause flag lives on the worker and is read by tray_texts as
 * well as flipped by the menu handler.
 */
#include <gtest/gtest.h>

#include "lib/tray.h"
#include "queue/queue_fixture.h"
#include "recording_app.h"
#include "support/eventually.h"

namespace quorilo {
namespace {

// Signed out outranks everything, and a pending count of 0 reads "Nothing to upload" whether
// paused or not. Otherwise the pause flag picks "Paused" or "Uploading", with "file" for 1 and
// "files" for more.
TEST(TrayStatusLine, FollowsSessionPendingCountAndPause) {
  struct Case {
    bool signed_in, paused;
    int64_t pending;
    const char* text;
  };
  const Case cases[] = {
      {false, false, 5, "Signed out: open the app to connect"},
      {false, true, 0, "Signed out: open the app to connect"},
      {true, true, 0, "Nothing to upload"},
      {true, false, 0, "Nothing to upload"},
      {true, false, 1, "Uploading: 1 file to go"},
      {true, true, 1, "Paused: 1 file to go"},
      {true, true, 9, "Paused: 9 files to go"},
      {true, false, 12, "Uploading: 12 files to go"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tray_status_text(c.signed_in, c.paused, c.pending), c.text)
        << c.signed_in << c.paused << " " << c.pending;
  // The item names what a click would do, so a paused worker offers to resume.
  EXPECT_EQ(pause_item_text(true), "Resume uploads");
  EXPECT_EQ(pause_item_text(false), "Pause uploads");
}

TEST(TrayMenu, ListsItsItemsInOrderWithTheStatusLineDisabled) {
  std::vector<std::string> lines;
  for (const auto& entry : kTrayMenu)
    lines.push_back(entry.separator() ? "-" : std::string(entry.id) + "|" + entry.text + (entry.enabled ? "" : "|off"));
  EXPECT_EQ(lines, (std::vector<std::string>{"status|Nothing to upload|off", "-", "show|Show Quorilo Uploader",
                                             "pause|Pause uploads", "-", "quit|Quit Quorilo Uploader"}));
}

class Tray : public test::QueueFixture {
 protected:
  test::RecordingApp app;
};

TEST_F(Tray, CountsWaitingPhotosAndOriginalsOfTheBoundAccountsVisibleJobs) {
  bind("A");
  int64_t first = add_job("A");
  add_file(first, "/p/1.jpg", "queued");
  add_file(first, "/p/2.jpg", "sending");
  add_file(first, "/p/3.jpg", "queued");
  add_file(first, "/p/4.jpg", "original_waiting", "ph4");
  add_file(first, "/p/5.jpg", "original_sending", "ph5");
  add_file(first, "/p/6.jpg", "done", "ph6");
  add_file(first, "/p/7.jpg", "cancelled");
  int64_t second = add_job("A");
  add_file(second, "/q/1.jpg", "original_waiting", "q1");
  add_file(second, "/q/2.jpg", "original_waiting", "q2");
  add_file(second, "/q/3.jpg", "original_waiting", "q3");
  add_file(second, "/q/4.jpg", "original_waiting", "q4");
  // Neither a hidden job nor another account's counts.
  int64_t hidden = add_job("A");
  add_file(hidden, "/h/1.jpg", "queued");
  sql("UPDATE jobs SET hidden=1 WHERE id=" + std::to_string(hidden));
  add_file(add_job("B"), "/b/1.jpg", "queued");

  worker->paused = true;
  // The pause flag changes only the wording, not the count; with signed_in false the status says
  // signed out while the pause item still follows the flag.
  EXPECT_EQ(tray_texts(*db, *worker, true), (TrayTexts{"Paused: 9 files to go", "Resume uploads"}));
  worker->paused = false;
  EXPECT_EQ(tray_texts(*db, *worker, true), (TrayTexts{"Uploading: 9 files to go", "Pause uploads"}));
  EXPECT_EQ(tray_texts(*db, *worker, false), (TrayTexts{"Signed out: open the app to connect", "Pause uploads"}));
}

TEST_F(Tray, AFailedQueryCountsAsNothingPending) {
  bind("A");
  add_file(add_job("A"), "/p/1.jpg");
  // With the files table gone the count query fails, and that failure is read as 0 pending.
  sql("DROP TABLE files");
  EXPECT_EQ(tray_texts(*db, *worker, true).status, "Nothing to upload");
}

TEST_F(Tray, PauseWritesTheSettingAndTellsThePageWithoutTouchingRows) {
  bind("A");
  // The row gets a not_before of 4000000000, which pausing must leave as it is.
  int64_t file = add_file(add_job("A"), "/p/1.jpg", "queued", std::nullopt, std::nullopt, 1, 4000000000);
  on_tray_menu_event(app, *db, *worker, "pause");
  EXPECT_TRUE(worker->paused.load());
  EXPECT_EQ(get_pref(*db, pref::kPaused), "1");
  EXPECT_EQ(this->file(file).not_before, 4000000000);
  // A zero wait checks, without blocking, whether a wake was signalled; pausing signals none.
  EXPECT_FALSE(worker->wakeup.wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"emit queue-changed null"}));
}

TEST_F(Tray, ResumeClearsTheWaitsAndWakesTheSchedulerOnce) {
  bind("A");
  int64_t job = add_job("A");
  int64_t queued = add_file(job, "/p/1.jpg", "queued", std::nullopt, std::nullopt, 1, 4000000000);
  int64_t original = add_file(job, "/p/2.jpg", "original_waiting", "ph", std::nullopt, 1, 4000000000);
  int64_t failed = add_file(job, "/p/3.jpg", "failed", std::nullopt, std::nullopt, 1, 4000000000);
  worker->paused = true;
  // Because the worker was paused beforehand, the same "pause" item resumes: not_before drops to 0
  // for the queued and original_waiting rows, the failed row keeps its value, and the scheduler
  // gets exactly one wake, which the first zero wait consumes.
  on_tray_menu_event(app, *db, *worker, "pause");
  EXPECT_FALSE(worker->paused.load());
  EXPECT_EQ(get_pref(*db, pref::kPaused), "0");
  EXPECT_EQ(file(queued).not_before, 0);
  EXPECT_EQ(file(original).not_before, 0);
  EXPECT_EQ(file(failed).not_before, 4000000000);
  EXPECT_TRUE(worker->wakeup.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(worker->wakeup.wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"emit queue-changed null"}));
}

TEST_F(Tray, AFailedSettingsWriteKeepsTheNewFlagAndStillTellsThePage) {
  // With the prefs table gone the settings write fails, yet the flag is still flipped and the page
  // is still told.
  sql("DROP TABLE prefs");
  on_tray_menu_event(app, *db, *worker, "pause");
  EXPECT_TRUE(worker->paused.load());
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"emit queue-changed null"}));
}

// Item ids match case-sensitively, so "Pause" does nothing, and "status" has no action; "quit"
// ends with exit code 0.
TEST_F(Tray, ShowRaisesTheWindowQuitEndsTheLoopAndTheRestDoNothing) {
  on_tray_menu_event(app, *db, *worker, "show");
  on_tray_menu_event(app, *db, *worker, "status");
  on_tray_menu_event(app, *db, *worker, "Pause");
  on_tray_menu_event(app, *db, *worker, "quit");
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"show", "unminimise", "focus", "quit 0"}));
  EXPECT_FALSE(worker->paused.load());
}

// Records each text the refresher sets, in order, from whichever thread sets it.
class RecordingTray : public TrayIcon, public test::CallLog {
 public:
  void set_status_text(const std::string& text) override { record("status " + text); }
  void set_pause_text(const std::string& text) override { record("pause " + text); }
  bool held() const override { return true; }
};

TEST_F(Tray, TheRefresherRepaintsBothTextsAtOnceAndAgainAfterTwoSeconds) {
  // With no session bus there is no keyring, so the client built below holds no session and reads
  // as signed out.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no keyring: a signed-out client
  auto tray = std::make_shared<RecordingTray>();
  auto runtime = std::make_shared<Runtime>();
  spawn_tray_refresher(runtime, db, worker, build_api_client("http://127.0.0.1:9", dir.path()), tray);
  // The first repaint sets the status line first, then the pause item.
  ASSERT_TRUE(test::eventually([&] { return tray->calls().size() >= 2; }));
  EXPECT_EQ(tray->calls()[0], "status Signed out: open the app to connect");
  EXPECT_EQ(tray->calls()[1], "pause Pause uploads");
  worker->paused = true;
  // The next repaint comes on the refresher's own schedule, so the wait allows five seconds; its
  // second call, the fourth overall, shows the flag set just above.
  ASSERT_TRUE(test::eventually([&] { return tray->calls().size() >= 4; }, std::chrono::seconds(5)));
  EXPECT_EQ(tray->calls()[3], "pause Resume uploads");
}

}  // namespace
}  // namespace quorilo
