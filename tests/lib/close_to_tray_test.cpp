/*
 * Checks what closing the main window does. When a tray icon is held the window hides; without one
 * it minimises. The one-time still-running notice appears only on the first hiding close ever, and
 * the kTrayTold preference in the queue database records that it was shown. Each test puts an
 * AppState over a database in a temporary folder into an AppStateSlot, then inspects the calls
 * RecordingApp and RecordingNotices captured. An empty slot stands for the time before set-up
 * finished.
 */
#include <gtest/gtest.h>

#include "lib/close_to_tray.h"
#include "queue/account.h"
#include "recording_app.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

class CloseToTray : public ::testing::Test {
 protected:
  // Opens queue.sqlite in the given folder, so two states built on one folder see the same stored
  // preferences; the first AppState field is left null.
  AppState state_on(const std::filesystem::path& folder) {
    return AppState{nullptr, *open_queue_db(folder, "queue.sqlite"), std::make_shared<WorkerShared>(),
                    std::make_shared<PendingRequests>()};
  }

  test::TempDir dir;
  test::RecordingApp app;
  test::RecordingNotices notices;
};

TEST_F(CloseToTray, TheFirstCloseEverSaysSoOnceEveryCloseHides) {
  {
    // The first slot lives in its own scope; a fresh slot over the same folder afterwards plays
    // the part of a restart.
    AppStateSlot slot;
    slot.manage(state_on(dir.path()));
    on_main_window_close(app, slot, notices, true);
    on_main_window_close(app, slot, notices, true);
    // Only the first hiding close stores the flag; the second close finds it already set and shows
    // nothing more.
    EXPECT_EQ(get_pref(*slot.get()->db, pref::kTrayTold), "1");
  }
  // The setting outlives the run.
  AppStateSlot restarted;
  restarted.manage(state_on(dir.path()));
  on_main_window_close(app, restarted, notices, true);

  // Three closes across both runs each hide, yet one notice was shown in all, so the restarted
  // state read the flag back from the file.
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"hide", "hide", "hide"}));
  ASSERT_EQ(notices.shown().size(), 1u);
  EXPECT_EQ(notices.shown()[0], still_running_notice());
  EXPECT_EQ(notices.shown()[0].title, "Quorilo Uploader is still running");
}

TEST_F(CloseToTray, WithoutATrayHostClosingMinimisesAndKeepsTheNoticeForLater) {
  AppStateSlot slot;
  slot.manage(state_on(dir.path()));
  // tray_held is passed to the close, call is the one app call expected, and notices is the
  // running total of notices shown after that step.
  struct Case {
    bool tray_held;
    std::string call;
    size_t notices;
  };
  // The notice waits until a close hides the window behind a shown icon.
  const Case cases[] = {{false, "minimise", 0}, {false, "minimise", 0}, {true, "hide", 1}, {false, "minimise", 1},
                        {true, "hide", 1}};
  for (const Case& c : cases) {
    app.clear();
    on_main_window_close(app, slot, notices, c.tray_held);
    EXPECT_EQ(app.calls(), std::vector<std::string>{c.call});
    EXPECT_EQ(notices.shown().size(), c.notices);
    // The flag exists exactly when the notice has been shown: minimising closes leave it unset and
    // the first hide sets it.
    EXPECT_EQ(get_pref(*slot.get()->db, pref::kTrayTold).has_value(), c.notices == 1);
  }
  // With no state and no tray, closing still minimises instead of doing nothing.
  AppStateSlot empty;
  app.clear();
  on_main_window_close(app, empty, notices, false);
  EXPECT_EQ(app.calls(), std::vector<std::string>{"minimise"});
}

TEST_F(CloseToTray, AnyStoredValueCountsAsTold) {
  AppStateSlot slot;
  slot.manage(state_on(dir.path()));
  // A stored value other than "1" still suppresses the notice, so only the flag's presence is
  // checked.
  ASSERT_TRUE(set_pref(*slot.get()->db, pref::kTrayTold, "0").ok());
  on_main_window_close(app, slot, notices, true);
  EXPECT_TRUE(notices.shown().empty());
}

TEST_F(CloseToTray, BeforeSetUpFinishedItOnlyHides) {
  AppStateSlot empty;
  // With no state there is no database to read or store the flag in, so the close hides and no
  // notice is shown.
  on_main_window_close(app, empty, notices, true);
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"hide"}));
  EXPECT_TRUE(notices.shown().empty());
}

}  // namespace
}  // namespace quorilo
