#include "shell/tray_icon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "pump.h"
#include "status_notifier_watcher.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

// These need a display (ctest runs them under Xvfb); run alone they skip.
class DesktopTray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORILO_DESKTOP_TESTS") || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "needs QUORILO_DESKTOP_TESTS=1 and a display";
  }

  std::shared_ptr<IndicatorTray> build() {
    auto tray = build_tray_icon({2, 2, pixels}, dir.path(), [this](std::string_view id) { clicks.emplace_back(id); });
    EXPECT_TRUE(tray) << (tray ? "" : tray.error().message());
    return tray ? std::dynamic_pointer_cast<IndicatorTray>(*tray) : nullptr;
  }

  static std::vector<GtkWidget*> items(GtkMenu* menu) {
    std::vector<GtkWidget*> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* it = children; it; it = it->next) out.push_back(GTK_WIDGET(it->data));
    g_list_free(children);
    return out;
  }
  // "label" or "label|off" for a disabled item, "-" for a separator.
  static std::string line(GtkWidget* item) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
    return std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(item))) + (gtk_widget_get_sensitive(item) ? "" : "|off");
  }

  test::TempDir dir;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(16, 0xff);
  std::vector<std::string> clicks;
};

TEST_F(DesktopTray, BuildsTheMenuInOrderAndReportsClicksByItemId) {
  auto tray = build();
  ASSERT_TRUE(tray);
  EXPECT_TRUE(std::filesystem::exists(tray->icon()));

  std::vector<std::string> lines;
  for (GtkWidget* item : items(tray->menu())) lines.push_back(line(item));
  EXPECT_EQ(lines, (std::vector<std::string>{"Nothing to upload|off", "-", "Show Quorilo Uploader", "Pause uploads",
                                             "-", "Quit Quorilo Uploader"}));

  for (int i : {2, 3, 5}) gtk_menu_item_activate(GTK_MENU_ITEM(items(tray->menu())[i]));
  EXPECT_EQ(clicks, (std::vector<std::string>{"show", "pause", "quit"}));
}

TEST_F(DesktopTray, WhereTheIconFileCannotBeWrittenSafelyTheInstalledIconStandsIn) {
  namespace fs = std::filesystem;
  // A file of the user's, and a runtime folder that others may write into
  // (a shared temporary folder named as one), where somebody left a link to
  // that file at the icon's path.
  const fs::path secret = dir / "secret";
  test::write_file(secret, "secret");
  const fs::path shared = dir / "shared";
  fs::create_directories(shared / "app.quorilo.uploader");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::create_symlink(secret, shared / "app.quorilo.uploader" / "quorilo-uploader-tray.png");
  test::write_file(dir / "a-file", "");
  struct Case {
    fs::path runtime_folder;
    std::string icon;
  };
  const Case cases[] = {
      {dir.path(), (dir / "app.quorilo.uploader" / "quorilo-uploader-tray.png").string()},
      {shared, "app.quorilo.uploader"},
      // A file where the runtime folder should be.
      {dir / "a-file", "app.quorilo.uploader"},
  };
  for (const Case& c : cases) {
    auto tray = build_tray_icon({2, 2, pixels}, c.runtime_folder, [](std::string_view) {});
    ASSERT_TRUE(tray) << c.runtime_folder << ": " << tray.error().message();
    EXPECT_EQ(std::dynamic_pointer_cast<IndicatorTray>(*tray)->icon(), c.icon) << c.runtime_folder;
  }
  EXPECT_EQ(test::read_file(secret), "secret");
}

TEST_F(DesktopTray, HeldWhileAStatusNotifierWatcherTakesTheIcon) {
  // No tray host on this display and bus: nothing shows the icon.
  auto tray = build();
  ASSERT_TRUE(tray);
  EXPECT_FALSE(tray->held());
  auto watcher = std::make_unique<test::StatusNotifierWatcher>();
  EXPECT_TRUE(test::pump_until([&] { return tray->held(); }));
  watcher.reset();
  EXPECT_TRUE(test::pump_until([&] { return !tray->held(); }));
}

TEST_F(DesktopTray, ABrokenImageFailsTheBuild) {
  pixels.resize(3);
  auto tray = build_tray_icon({2, 2, pixels}, dir.path(), [](std::string_view) {});
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error().message(), "The tray icon's image is not a whole RGBA picture");
}

TEST_F(DesktopTray, TextsSetFromAnotherThreadAreCarriedOutOnTheMainThread) {
  auto tray = build();
  ASSERT_TRUE(tray);
  // The refresher never waits on the main loop: it is done before the loop
  // runs again, and the loop then carries the texts out.
  std::thread refresher([&] {
    tray->set_status_text("Uploading: 3 files to go");
    tray->set_pause_text("Resume uploads");
  });
  refresher.join();
  EXPECT_EQ(line(items(tray->menu())[0]), "Nothing to upload|off");
  EXPECT_TRUE(test::pump_until([&] { return line(items(tray->menu())[3]) == "Resume uploads"; }));
  EXPECT_EQ(line(items(tray->menu())[0]), "Uploading: 3 files to go|off");
}

}  // namespace
}  // namespace quorilo
