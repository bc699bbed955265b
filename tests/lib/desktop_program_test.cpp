/*
 * Tests for DesktopProgram, which joins a run time, an application handle, desktop notices and a
 * tray builder into one start-up path. Each test builds a program through the fixture and runs
 * setup with a command line. It then drives the program through the tray's click callback, close
 * requests, a second launch, the window showing or a refused token refresh. The recording app and
 * notices list, in order, what the program asked of the shell, and the slot shows whether setup
 * registered its state. The session bus and the data folders are pinned, so nothing outside the
 * temporary folder is read or written.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/api_client.h"
#include "api/fake_service.h"
#include "lib/desktop_program.h"
#include "queue/account.h"
#include "recording_app.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// The event id carried by the launch links; the tests expect it back unchanged both in the emitted
// "open-event" payload and from take_open_request.
const std::string kEvent = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A tray that draws nothing; a tray host shows it or not.
class NoTray : public TrayIcon {
 public:
  explicit NoTray(bool held) : held_(held) {}
  void set_status_text(const std::string&) override {}
  void set_pause_text(const std::string&) override {}
  // The answer is fixed at construction from the fixture's tray_held; with false, closing the
  // window only minimises and shows no notice.
  bool held() const override { return held_; }

 private:
  bool held_;
};

class Desktop : public ::testing::Test {
 protected:
  // Sessions go to "session.json" in the temporary folder, never to a keyring.
  void SetUp() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

  // The base address can be replaced, as the refresh test does with a fake service's URL; both
  // data folder callbacks return fixed paths under the temporary folder and never fail.
  SetupOptions options(const std::string& base = "http://127.0.0.1:9") {
    SetupOptions o;
    o.base_address = base;
    o.local_data_folder = [local = dir / "local"]() -> Result<fs::path> { return local; };
    o.roaming_data_folder = [roaming = dir / "roaming"]() -> Result<fs::path> { return roaming; };
    return o;
  }

  // With no builder given, the default one keeps the menu's click callback in tray_clicks, so a
  // test can click items itself, and reads tray_held only when setup runs it, so a test sets that
  // flag before setup.
  DesktopProgram program(TrayBuilder build_tray = {}) {
    if (!build_tray)
      build_tray = [this](std::function<void(std::string_view)> on_item) -> Result<TrayIconPtr> {
        tray_clicks = std::move(on_item);
        return TrayIconPtr(std::make_shared<NoTray>(tray_held));
      };
    // runtime, app and notices are fixture members, so they outlive the program, which each test
    // keeps as a local.
    return DesktopProgram(runtime, app, notices, build_tray);
  }

  test::TempDir dir;
  // The handle outlives the run time, whose tasks reach it.
  test::RecordingApp app;
  RuntimeHandle runtime = std::make_shared<Runtime>();
  std::shared_ptr<test::RecordingNotices> notices = std::make_shared<test::RecordingNotices>();
  std::function<void(std::string_view)> tray_clicks;
  bool tray_held = true;
  // Filled only by a successful setup; after a failed one, get() returns an empty pointer.
  AppStateSlot slot;
};

TEST_F(Desktop, TakesTheLaunchLinksBeforeTheStateIsRegistered) {
  DesktopProgram desktop = program();
  const std::string link = "quorilo-uploader://open?event=" + kEvent;
  ASSERT_TRUE(desktop.setup(options(), {"/usr/bin/quorilo-uploader", "--hidden", link}, slot).ok());
  // The event is emitted before the window is shown, unminimised and focused, even though the
  // command line also carries "--hidden".
  EXPECT_EQ(app.calls(), (Calls{"emit open-event \"" + kEvent + "\"", "show", "unminimise", "focus"}));
  EXPECT_EQ(slot.get()->pending->take_open_request(), kEvent);

  // From now on a second launch's link reaches the same pending requests.
  app.clear();
  // Handled after setup, so the link lands in the registered state's pending requests; the calls
  // expected here are the emit followed by the show, unminimise and focus sequence twice.
  desktop.on_second_launch({"/usr/bin/quorilo-uploader", link});
  EXPECT_EQ(app.calls(), (Calls{"emit open-event \"" + kEvent + "\"", "show", "unminimise", "focus", "show",
                                 "unminimise", "focus"}));
  EXPECT_EQ(slot.get()->pending->take_open_request(), kEvent);
}

TEST_F(Desktop, WithoutLinksTheWindowIsLeftAlone) {
  DesktopProgram desktop = program();
  // With only "--hidden" after the program path, setup emits nothing and makes no window call.
  ASSERT_TRUE(desktop.setup(options(), {"/usr/bin/quorilo-uploader", "--hidden"}, slot).ok());
  EXPECT_TRUE(app.calls().empty());
}

TEST_F(Desktop, TheTrayPauseItemReachesTheRegisteredQueue) {
  DesktopProgram desktop = program();
  ASSERT_TRUE(desktop.setup(options(), {"/usr/bin/quorilo-uploader"}, slot).ok());
  ASSERT_TRUE(tray_clicks);
  // The fixture's worker starts unpaused, so this click pauses: the flag is set, the stored
  // setting becomes "1" and the page gets "queue-changed" with a null payload.
  tray_clicks("pause");
  EXPECT_TRUE(slot.get()->worker->paused.load());
  EXPECT_EQ(get_pref(*slot.get()->db, pref::kPaused), "1");
  EXPECT_EQ(app.calls(), (Calls{"emit queue-changed null"}));
}

TEST_F(Desktop, AFailedTrayEndsSetUpWithItsTextAndRegistersNothing) {
  // The builder's error text ends up after the fixed prefix that setup_failure_text adds.
  DesktopProgram desktop = program([](auto) -> Result<TrayIconPtr> { return Error("no tray host"); });
  auto done = desktop.setup(options(), {"/usr/bin/quorilo-uploader"}, slot);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(setup_failure_text(done.error()),
            "Failed to setup app: error encountered during setup hook: no tray host");
  EXPECT_FALSE(slot.get());
}

TEST_F(Desktop, ClosingHidesAndTellsOnce) {
  DesktopProgram desktop = program();
  // Before setup this only minimises; after setup each close hides the window, and only the first
  // hide brings the still-running notice.
  desktop.on_close_request(slot);  // before set-up there is no tray yet
  ASSERT_TRUE(desktop.setup(options(), {"/usr/bin/quorilo-uploader"}, slot).ok());
  desktop.on_close_request(slot);
  desktop.on_close_request(slot);
  EXPECT_EQ(app.calls(), (Calls{"minimise", "hide", "hide"}));
  ASSERT_EQ(notices->shown().size(), 1u);
  EXPECT_EQ(notices->shown()[0].title, "Quorilo Uploader is still running");
}

TEST_F(Desktop, ClosingWithNoTrayHostMinimisesAndSaysNothing) {
  // Set before program() so that the tray built during setup reports no host.
  tray_held = false;
  DesktopProgram desktop = program();
  ASSERT_TRUE(desktop.setup(options(), {"/usr/bin/quorilo-uploader"}, slot).ok());
  desktop.on_close_request(slot);
  EXPECT_EQ(app.calls(), (Calls{"minimise"}));
  EXPECT_TRUE(notices->shown().empty());
}

// A session that an earlier start had to leave in "session.json" is offered
// to the keyring only once the window shows, in the background; here no
// Secret Service takes it, and that refusal is remembered.
TEST_F(Desktop, TheWindowShowingOffersTheFilesSessionToTheKeyring) {
  // The session file is placed where an earlier start would have left it; setup reads the access
  // token "file" from it without asking any keyring.
  test::write_file(dir / "local" / "session.json", session_to_json({"file", "rf", 5}));
  DesktopProgram desktop = program();
  ASSERT_TRUE(desktop.setup(options(), {"/usr/bin/quorilo-uploader", "--hidden"}, slot).ok());
  auto state = slot.get();
  EXPECT_EQ(state->api->session()->access_token, "file");
  EXPECT_EQ(get_pref(*state->db, pref::kKeyringRefused), std::nullopt);  // set-up asked no keyring to take it

  // The offer runs in the background, so the check polls; with no session bus nothing takes the
  // session, the refusal is stored as "1" and the file stays.
  desktop.on_window_shown(slot);
  EXPECT_TRUE(test::eventually([&] { return get_pref(*state->db, pref::kKeyringRefused) == "1"; }));
  EXPECT_TRUE(fs::exists(dir / "local" / "session.json"));
}

TEST_F(Desktop, ARefusedRefreshUnbindsTellsThePageAndShowsTheSignedOutNotice) {
  test::FakeService service;
  // Every refresh request is answered with 401, so each attempt in the loop below is refused.
  service.answer("POST", "/auth/refresh", 401, R"({"detail":"refresh token revoked"})");
  DesktopProgram desktop = program();
  ASSERT_TRUE(desktop.setup(options(service.base_url()), {"/usr/bin/quorilo-uploader"}, slot).ok());
  auto state = slot.get();
  // Each pass stores a fresh session and binds an account before refreshing, so each refused
  // refresh brings its own "signed-out" event and notice: two of each after two passes, with the
  // account setting cleared.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(state->api->store_session(TokenPair{"access", "refresh"}).ok());
    ASSERT_TRUE(bind_account(*state->db, "acc-1").ok());
    EXPECT_FALSE(state->api->refresh_tokens(*state->api->held_session()).ok());
  }
  EXPECT_EQ(app.calls(), (Calls{"emit signed-out null", "emit signed-out null"}));
  ASSERT_EQ(notices->shown().size(), 2u);
  EXPECT_EQ(notices->shown()[1], signed_out_notice());
  EXPECT_EQ(get_pref(*state->db, pref::kAccount), std::nullopt);
}

}  // namespace
}  // namespace quorilo
