// The desktop program on a real display and session bus (ctest's
// "shell_desktop" entry runs it under xvfb-run and dbus-run-session), with the
// notification-daemon stand-in recording the notices.

#include "shell/desktop_parts.h"

#include <gtest/gtest.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "lib/command_router.h"
#include "notification_daemon.h"
#include "pump.h"
#include "queue/account.h"
#include "shell/embedded_assets.h"
#include "status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "web_process.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::pump_until;

const std::string kEvent = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kOtherEvent = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class DesktopProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORILO_DESKTOP_TESTS")) GTEST_SKIP() << "needs a display: ctest -R shell_desktop";
    // libnotify keeps its way to the daemon for the process; this test
    // brings its own daemon.
    if (notify_is_initted()) notify_uninit();
  }

  SetupOptions options() {
    SetupOptions o;
    o.local_data_folder = [folder = dir / "local"]() -> Result<fs::path> { return folder; };
    o.roaming_data_folder = [folder = dir / "roaming"]() -> Result<fs::path> { return folder; };
    return o;
  }

  // The program's own binary with `arguments`, on this display and bus (or a
  // bus of its own); answers its exit status and what it wrote to standard error.
  std::pair<int, std::string> run_program(const std::vector<std::string>& arguments, bool own_bus,
                                          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE);
    for (const auto& [name, value] : environment) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    std::vector<const char*> argv;
    if (own_bus) argv = {"dbus-run-session", "--"};
    argv.push_back(QUORILO_PROGRAM_PATH);
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return {-1, ""};
    }
    std::optional<std::pair<int, std::string>> outcome;
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          char* err = nullptr;
          auto* process = G_SUBPROCESS(source);
          g_subprocess_communicate_utf8_finish(process, result, nullptr, &err, nullptr);
          *static_cast<std::optional<std::pair<int, std::string>>*>(data) = {
              g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1, err ? err : ""};
          g_free(err);
        },
        &outcome);
    // The main loop keeps running: a second launch talks to this process.
    EXPECT_TRUE(pump_until([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
    g_object_unref(process);
    return outcome.value_or(std::pair<int, std::string>{-1, "did not end"});
  }

  // Runs the shell until its set-up has run, then ends it.
  void run_once(GtkShell& shell) {
    shell.callbacks().setup = [&, body = shell.callbacks().setup] {
      body();
      shell.quit(0);
    };
    std::string program = "quorilo-uploader";
    char* argv[] = {program.data(), nullptr};
    auto status = shell.run(1, argv);
    ASSERT_TRUE(status) << status.error().message();
  }

  test::TempDir dir;
};

TEST_F(DesktopProgramRun, ADatabaseThatCannotBeOpenedEndsTheStartWithItsTextAndCode) {
  fs::create_directories(dir / "data" / "app.quorilo.uploader" / "queue.sqlite");
  auto [status, errors] = run_program({}, true,
                                      {{"XDG_DATA_HOME", (dir / "data").string()},
                                       {"XDG_CONFIG_HOME", (dir / "config").string()},
                                       {"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(status, 101);
  EXPECT_NE(errors.find("Failed to setup app: error encountered during setup hook: unable to open database file\n"),
            std::string::npos)
      << errors;
}

TEST_F(DesktopProgramRun, ClosesToTheTrayHandsOverDeepLinksAndPausesFromTheTray) {
  test::NotificationDaemon daemon;
  auto watcher = std::make_unique<test::StatusNotifierWatcher>();
  const AppContext context = build_app_context(embedded_assets());
  // The program's own id: a second launch of the program finds this one. The
  // shell is built first and goes last: the run time's tasks reach it until
  // the run time stops.
  CommandRouter* router = nullptr;
  GtkShell shell(context, ShellOptions{"app.quorilo.uploader"},
                 [&router](CommandCall call) { return router->invoke_handler(std::move(call)); });
  auto runtime = std::make_shared<Runtime>();
  auto slot = std::make_shared<AppStateSlot>();
  CommandRouter core_router(runtime, slot);
  router = &core_router;
  DesktopParts desktop(shell, context, runtime, slot, dir.path());

  shell.callbacks().setup = [&] {
    ASSERT_TRUE(desktop.setup(options()).ok());
    auto script = [&](const std::string& body) -> Json {
      std::optional<Result<std::string>> answer;
      shell.run_script(body, [&](Result<std::string> result) { answer = std::move(result); });
      EXPECT_TRUE(pump_until([&] { return answer.has_value(); }));
      return answer && *answer ? Json::parse(**answer) : Json();
    };
    ASSERT_TRUE(pump_until([&] {
      return script("return document.readyState === 'complete' && !!window.__QUORILO_IPC__;") == true;
    }));
    // The page writes down what it hears.
    auto listen = [&] {
      script(R"(
        window.heard = [];
        const ipc = window.__QUORILO_IPC__;
        for (const event of ["open-event", "queue-changed"])
          await ipc.invoke("plugin:event|listen", {event, target: {kind: "Any"},
                           handler: ipc.transformCallback(e => window.heard.push([e.event, e.payload]))});
        return true;)");
    };
    listen();
    auto heard = [&](const Json& entry) {
      Json all = script("return window.heard;");
      return std::find(all.begin(), all.end(), entry) != all.end();
    };
    GtkWidget* window = GTK_WIDGET(shell.window());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(window); }));

    // Closing hides the window and says so once, while a tray host shows
    // the icon.
    ASSERT_TRUE(pump_until([&] { return desktop.tray()->held(); }));
    gtk_window_close(GTK_WINDOW(window));
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(window); }));
    gtk_widget_show(window);
    gtk_window_close(GTK_WINDOW(window));
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(window); }));
    ASSERT_TRUE(pump_until([&] { return !daemon.notices().empty(); }));
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_EQ(daemon.notices().size(), 1u);
    EXPECT_EQ(daemon.notices()[0]["summary"], "Quorilo Uploader is still running");
    // With the tray's own image, written into the runtime folder.
    EXPECT_EQ(daemon.notices()[0]["icon"], (dir / "app.quorilo.uploader" / "quorilo-uploader-tray.png").string());
    EXPECT_EQ(get_pref(*slot->get()->db, pref::kTrayTold), "1");

    // A second launch of the program hands its link over and ends.
    auto [status, errors] = run_program({"quorilo-uploader://open?event=" + kEvent}, false);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(pump_until([&] { return heard(Json::array({"open-event", kEvent})); }));
    EXPECT_TRUE(gtk_widget_get_visible(window));

    // Pause from the tray's menu.
    GList* items = gtk_container_get_children(GTK_CONTAINER(desktop.tray()->menu()));
    GtkMenuItem* pause = GTK_MENU_ITEM(g_list_nth_data(items, 3));
    g_list_free(items);
    ASSERT_STREQ(gtk_menu_item_get_label(pause), "Pause uploads");
    gtk_menu_item_activate(pause);
    EXPECT_TRUE(slot->get()->worker->paused.load());
    EXPECT_EQ(get_pref(*slot->get()->db, pref::kPaused), "1");
    EXPECT_TRUE(pump_until([&] { return heard(Json::array({"queue-changed", nullptr})); }));
    EXPECT_TRUE(pump_until([&] { return std::string(gtk_menu_item_get_label(pause)) == "Resume uploads"; }));

    // Without a tray host, closing leaves the window on screen (minimised,
    // where a window manager runs) and says nothing.
    watcher.reset();
    ASSERT_TRUE(pump_until([&] { return !desktop.tray()->held(); }));
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    gtk_widget_event(window, close);  // the close request, handled at once
    gdk_event_free(close);
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_EQ(daemon.notices().size(), 1u);

    // The page's web process dies: a new page loads and answers the channel,
    // and a link handed over afterwards reaches it.
    ASSERT_GE(test::kill_web_processes(), 1);
    ASSERT_TRUE(pump_until([&] {
      return script("return window.heard === undefined && document.readyState === 'complete' && "
                    "typeof window.__QUORILO_IPC__ === 'object';") == true;
    }));
    listen();
    shell.callbacks().on_second_launch({"quorilo-uploader", "quorilo-uploader://open?event=" + kOtherEvent});
    EXPECT_TRUE(pump_until([&] { return heard(Json::array({"open-event", kOtherEvent})); }));
  };
  run_once(shell);
}

// Run under su with the other user's runtime folder: a link waits at the
// icon's path. Nothing is written through it, and tray and notices name the
// installed icon.
TEST_F(DesktopProgramRun, WhereTheTrayIconIsNotWrittenTheNoticesNameTheInstalledIcon) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path secret = dir / "secret";
  test::write_file(secret, "secret");
  const fs::path theirs = dir / "runtime-of-another-user";
  fs::create_directories(theirs / "app.quorilo.uploader");
  fs::create_symlink(secret, theirs / "app.quorilo.uploader" / "quorilo-uploader-tray.png");
  for (const fs::path& path : {theirs / "app.quorilo.uploader" / "quorilo-uploader-tray.png",
                               theirs / "app.quorilo.uploader", theirs})
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);

  test::NotificationDaemon daemon;
  const AppContext context = build_app_context(embedded_assets());
  GtkShell shell(context, ShellOptions{"app.quorilo.uploader.test-icon"}, [](CommandCall) { return false; });
  auto runtime = std::make_shared<Runtime>();
  auto slot = std::make_shared<AppStateSlot>();
  DesktopParts desktop(shell, context, runtime, slot, theirs);
  shell.callbacks().setup = [&] {
    ASSERT_TRUE(desktop.setup(options()).ok());
    EXPECT_EQ(desktop.tray()->icon(), "app.quorilo.uploader");
    EXPECT_EQ(test::read_file(secret), "secret");
    desktop.notices()->show({"Uploads finished", "1 photo in Party"});
    ASSERT_TRUE(pump_until([&] { return !daemon.notices().empty(); }));
    EXPECT_EQ(daemon.notices()[0]["icon"], "app.quorilo.uploader");
  };
  run_once(shell);
}

}  // namespace
}  // namespace quorilo
