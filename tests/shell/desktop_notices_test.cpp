#include "shell/desktop_notices.h"

#include <gtest/gtest.h>

#include <libnotify/notify.h>

#include <cstdlib>

#include "notification_daemon.h"
#include "support/eventually.h"

namespace quorilo {
namespace {

using Json = nlohmann::json;

// These need a session bus of their own (ctest runs them under
// dbus-run-session); run alone they skip.
class DesktopNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORILO_DESKTOP_TESTS")) GTEST_SKIP() << "needs QUORILO_DESKTOP_TESTS=1 and a session bus";
    // libnotify keeps its connection to the daemon for the process; each
    // test starts a daemon of its own.
    if (notify_is_initted()) notify_uninit();
  }
};

TEST_F(DesktopNotices, ANoticeReachesTheDaemonWithItsTitleBodyAndSender) {
  test::NotificationDaemon daemon;
  LibnotifyNotices notices("Quorilo Uploader", "/tmp/icon.png");
  notices.show({"Uploads finished", "1 photo in Party"});
  ASSERT_TRUE(test::eventually([&] { return daemon.notices().size() == 1; }));
  EXPECT_EQ(daemon.notices()[0], (Json{{"app_name", "Quorilo Uploader"},
                                       {"summary", "Uploads finished"},
                                       {"body", "1 photo in Party"},
                                       {"icon", "/tmp/icon.png"}}));
}

TEST_F(DesktopNotices, WithoutADaemonNoticesAreDroppedAndLaterOnesStillArrive) {
  {
    LibnotifyNotices notices("Quorilo Uploader", "");
    for (int i = 0; i < 20; ++i) notices.show({"An upload stopped", "nobody listens"});
  }
  test::NotificationDaemon daemon;
  LibnotifyNotices notices("Quorilo Uploader", "");
  notices.show({"Photo storage is full", "body"});
  ASSERT_TRUE(test::eventually([&] { return !daemon.notices().empty(); }));
  EXPECT_EQ(daemon.notices().back()["summary"], "Photo storage is full");
}

TEST_F(DesktopNotices, AStuckDaemonHoldsOnlyTheNoticesThreadAndAFewWaitingNotices) {
  test::NotificationDaemon daemon(test::NotificationDaemon::Mode::stuck);
  LibnotifyNotices notices("Quorilo Uploader", "");
  notices.show({"Uploads finished", "0"});
  ASSERT_TRUE(test::eventually([&] { return daemon.notices().size() == 1; }));
  // Each call returns although the daemon answers none of them.
  for (int i = 1; i < 30; ++i) notices.show({"Uploads finished", std::to_string(i)});
  daemon.recover();
  // The first, then the eight that waited; the rest were dropped.
  ASSERT_TRUE(test::eventually([&] { return daemon.notices().size() == 9; })) << daemon.notices().size();
  EXPECT_EQ(daemon.notices()[1]["body"], "1");
  EXPECT_EQ(daemon.notices()[8]["body"], "8");
}

}  // namespace
}  // namespace quorilo
