/*
 * Checks the start-at-login entry that autostart_entry renders for a program path and its
 * arguments, and the Autostart object that writes that entry into a folder, reads it back and
 * removes it. The expected text pins the exact key order and the escaping of awkward paths.
 * is_enabled is checked against entries edited by hand: Hidden=true or
 * X-GNOME-Autostart-enabled=false switch an entry off, and a text without a [Desktop Entry] group
 * counts as off. autostart_folder is checked against XDG_CONFIG_HOME and HOME.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace quorilo {
namespace {

TEST(AutostartEntry, StartsTheProgramHidden) {
  EXPECT_EQ(autostart_entry("/usr/bin/quorilo-uploader", {"--hidden"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quorilo Uploader\n"
            "Comment=Quorilo Uploader: send a whole event to Quorilo from your computer\n"
            "Exec=/usr/bin/quorilo-uploader --hidden\n"
            "Icon=app.quorilo.uploader\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, QuotesAndEscapesTheProgramPath) {
  // The path holds a blank, "$", a double quote, a backslash and "%", so each escaping rule below
  // is exercised at once.
  const std::string entry = autostart_entry("/home/a b/$x\"y\\z%/quorilo-uploader", {"--hidden"});
  // Quoted for the blank; "$", '"' and "\" escaped inside the quotes, "%"
  // doubled, and every "\" doubled again by the file's own escaping.
  EXPECT_NE(entry.find("Exec=\"/home/a b/\\\\$x\\\\\"y\\\\\\\\z%%/quorilo-uploader\" --hidden\n"), std::string::npos)
      << entry;
}

TEST(Autostart, EnableDisableAndIsEnabled) {
  test::TempDir dir;
  // The autostart folder does not exist yet, so the first enable must create it.
  Autostart autostart(dir / "autostart", "app.quorilo.uploader.desktop", "/opt/q/quorilo-uploader", {"--hidden"});
  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_TRUE(autostart.enable().ok());  // creates the folder
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(test::read_file(dir / "autostart" / "app.quorilo.uploader.desktop"),
            autostart_entry("/opt/q/quorilo-uploader", {"--hidden"}));
  ASSERT_TRUE(autostart.enable().ok());  // again: replaced
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable().ok());  // already off
}

TEST(Autostart, AnEntryTheDesktopSwitchedOffIsOff) {
  const std::string entry = autostart_entry("/opt/q/quorilo-uploader", {"--hidden"});
  const std::string head = "[Desktop Entry]\nType=Application\nExec=/opt/q/quorilo-uploader --hidden\n";
  struct Case {
    std::string text;
    bool enabled;
  };
  // Hidden=true wins even when X-GNOME-Autostart-enabled=true follows it, and a head with neither
  // key counts as on.
  const Case cases[] = {
      {entry, true},
      {entry + "Hidden=true\n", false},
      {entry + "Hidden=false\n", true},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "X-GNOME-Autostart-enabled=true\n", true},
      {head, true},
      {head + "Hidden=true\nX-GNOME-Autostart-enabled=true\n", false},
      // Not an entry the desktop can read: nothing starts.
      {"[Other]\nExec=/opt/q/quorilo-uploader\n", false},
      {"not a desktop entry", false},
  };
  test::TempDir dir;
  Autostart autostart(dir.path(), "app.quorilo.uploader.desktop", "/opt/q/quorilo-uploader", {"--hidden"});
  for (const Case& c : cases) {
    // Every case overwrites the same file, so each expectation depends only on that case's text.
    test::write_file(dir / "app.quorilo.uploader.desktop", c.text);
    EXPECT_EQ(autostart.is_enabled(), c.enabled) << c.text;
  }
}

TEST(Autostart, AFolderThatCannotBeWrittenIsAClearError) {
  test::TempDir dir;
  // A file where the folder should be: no user can create the folder.
  test::write_file(dir / "autostart", "not a folder");
  Autostart autostart(dir / "autostart", "app.quorilo.uploader.desktop", "/opt/q/quorilo-uploader", {"--hidden"});
  const Status status = autostart.enable();
  ASSERT_FALSE(status.ok());
  // rfind(prefix, 0) == 0 holds only when the message starts with the prefix. The system's reason
  // after ": " varies, so it is not compared.
  EXPECT_EQ(status.error().message().rfind("Could not write the start-at-login entry " +
                                               (dir / "autostart" / "app.quorilo.uploader.desktop").string() + ": ",
                                           0),
            0u)
      << status.error().message();
  // After the failed write, nothing on disk reads as enabled.
  EXPECT_FALSE(autostart.is_enabled());
}

TEST(AutostartFolder, FollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(*autostart_folder(), "/tmp/cfg/autostart");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/me", 1);
  // A relative XDG_CONFIG_HOME is passed over, so the folder falls back to HOME followed by
  // .config/autostart.
  EXPECT_EQ(*autostart_folder(), "/home/me/.config/autostart");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quorilo
