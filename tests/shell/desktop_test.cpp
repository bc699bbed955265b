// The shell on a real display: run by the ctest entry "shell_desktop" under
// xvfb-run and dbus-run-session (QUORILO_DESKTOP_TESTS=1); skipped elsewhere.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <libnotify/notify.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "lib/command_router.h"
#include "notification_daemon.h"
#include "shell/app_context.h"
#include "shell/desktop_notices.h"
#include "shell/desktop_plugins.h"
#include "shell/embedded_assets.h"
#include "shell/gtk_shell.h"
#include "shell/page_restarts.h"
#include "shell/test_assets.h"
#include "program_process.h"
#include "pump.h"
#include "settings_portal.h"
#include "support/temp_dir.h"
#include "web_process.h"

// Last: Xlib's macros (Status, None, Bool) would rename the program's types.
#include <X11/Xlib.h>

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;
// What the page answers: objects compare without regard to key order.
using Value = nlohmann::json;
using namespace std::chrono_literals;
using test::pump_until;

#define REQUIRE_DESKTOP()                                     \
  if (!std::getenv("QUORILO_DESKTOP_TESTS"))                  \
  GTEST_SKIP() << "needs a display: ctest -R shell_desktop"

// A shell run inside a test: the body runs once the window exists, as set-up
// would, and the run ends when it returns.
class ShellRun {
 public:
  explicit ShellRun(const AssetTable& assets, CommandChannel::InvokeHandler invoke = [](CommandCall) { return false; })
      : context_(build_app_context(embedded_assets())),
        shell_(context_with(assets), ShellOptions{"app.quorilo.uploader.test" + std::to_string(++runs_)},
               std::move(invoke)) {}

  GtkShell& shell() { return shell_; }
  const AppContext& context() const { return context_; }

  // Runs the shell with `arguments` (the program path first), `body` as set-up.
  int run(std::vector<std::string> arguments, const std::function<void(GtkShell&)>& body) {
    shell_.callbacks().setup = [&] {
      body(shell_);
      shell_.quit(0);
    };
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto status = shell_.run(static_cast<int>(arguments.size()), argv.data());
    return status ? *status : -1;
  }

  // The JSON result of `body` run as an async function in the page. A page
  // message of megabytes takes the sanitizer build on a busy machine well
  // over half a minute, so the wait is long; an answer that comes after it
  // still lands in memory of its own, not in a frame that has ended.
  Result<Value> script(const std::string& body) {
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    shell_.run_script(body, [answer](Result<std::string> result) { *answer = std::move(result); });
    if (!pump_until([&] { return answer->has_value(); }, 3min)) return Error("the script did not answer");
    if (!**answer) return (*answer)->error();
    return Value::parse(***answer);
  }

  // Waits until the page has loaded with its channel in place.
  bool wait_for_page() {
    return pump_until([&] {
      auto ready = script("return document.readyState === 'complete' && typeof window.__QUORILO_IPC__ === 'object';");
      return ready && *ready == true;
    });
  }

 private:
  const AppContext& context_with(const AssetTable& assets) {
    context_.assets = assets;
    return context_;
  }

  static inline int runs_ = 0;
  AppContext context_;
  GtkShell shell_;
};

TEST(Desktop, TheWindowAppearsAtItsSizeWithItsTitle) {
  REQUIRE_DESKTOP();
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  run.run({"quorilo-uploader"}, [&](GtkShell& shell) {
    ASSERT_TRUE(run.wait_for_page());
    GtkWindow* window = shell.window();
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    EXPECT_STREQ(gtk_window_get_title(window), "Quorilo Uploader");
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 520);
    EXPECT_EQ(height, 680);

    // The page is the embedded one, under its policy.
    auto title = run.script("return document.title;");
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->get<std::string>().empty());

    // It cannot be made smaller than 440 × 520.
    gtk_window_resize(window, 200, 200);
    pump_until([] { return false; }, 500ms);
    gtk_window_get_size(window, &width, &height);
    EXPECT_GE(width, 440);
    EXPECT_GE(height, 520);
  });
}

TEST(Desktop, HiddenKeepsTheWindowUnmapped) {
  REQUIRE_DESKTOP();
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  run.run({"quorilo-uploader", "--hidden"}, [&](GtkShell& shell) {
    pump_until([] { return false; }, 1s);
    ASSERT_NE(shell.window(), nullptr);
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(shell.window())));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell.window())));
    shell.show_window();
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.window())); }));
  });
}

// Navigations of the window's page, each followed until the policy has
// decided on it, without waiting for a time. The decisions are counted by an
// emission hook, which runs in the same emission as the shell's handler,
// just before it: a counted decision is made.
class PolicyDecisions {
 public:
  explicit PolicyDecisions(GtkShell& shell)
      : view_(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(shell.window())))),
        signal_(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW)),
        hook_(g_signal_add_emission_hook(signal_, 0, on_decide, this, nullptr)) {}
  ~PolicyDecisions() { g_signal_remove_emission_hook(signal_, hook_); }
  PolicyDecisions(const PolicyDecisions&) = delete;
  PolicyDecisions& operator=(const PolicyDecisions&) = delete;

  // Sends the page to `address` and answers, once the navigation has
  // settled, where the window is: whether the policy was asked, the
  // address, whether the document is still the one that was there before
  // and what the channel answers.
  Result<Value> send_page_to(ShellRun& run, const std::string& address) {
    if (!run.script("window.before = true; return true;")) return Error("the page does not answer");
    const size_t asked = count_;
    // The page starts the navigation from a zero timer of its own, which the
    // zero timer here follows: by this answer WebKit has asked the policy,
    // or refused the address itself.
    if (!run.script("location.href = " + Json(address).dump() +
                    "; await new Promise((resolve) => setTimeout(resolve)); return true;"))
      return Error("the page did not take the address");
    const bool decided = count_ > asked;
    // The decision reached the page before this answer does, and with it the
    // start of any load it allowed: wait for that load to end.
    if (!run.script("return true;")) return Error("the page does not answer");
    if (!pump_until([&] { return !webkit_web_view_is_loading(view_); })) return Error("the load never ended");
    auto where = run.script(R"js(
      let channel;
      try { channel = await window.__QUORILO_IPC__.invoke("plugin:app|version", {}); }
      catch (e) { channel = String(e); }
      return [location.href, window.before === true, channel];)js");
    if (!where) return where;
    where->insert(where->begin(), decided);
    return where;
  }

 private:
  static gboolean on_decide(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<PolicyDecisions*>(data);
    if (g_value_get_object(&values[0]) == self->view_) ++self->count_;
    return TRUE;
  }

  WebKitWebView* view_;
  guint signal_;
  gulong hook_;
  size_t count_ = 0;
};

TEST(Desktop, OutsideLinksGoToTheOpenerAndThePageNeverNavigatesAway) {
  REQUIRE_DESKTOP();
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  std::vector<std::string> opened;
  run.shell().plugins().add("plugin:opener|open_url", [&](PluginCall call) {
    opened.push_back(call.args.value("url", ""));
    call.reply(Json(nullptr));
  });
  run.run({"quorilo-uploader"}, [&](GtkShell& shell) {
    ASSERT_TRUE(run.wait_for_page());
    auto clicked = run.script(R"js(
      const click = (href, target, init, handledByPage) => {
        const link = document.createElement("a");
        link.href = href;
        if (target) link.target = target;
        if (handledByPage) link.addEventListener("click", (e) => e.preventDefault());
        document.body.append(link);
        const event = new MouseEvent("click", {bubbles: true, cancelable: true, ...init});
        link.dispatchEvent(event);
        link.remove();
        return event.defaultPrevented;
      };
      return [
        click("https://quorilo.com/guides/quorilo-uploader/", "_blank", {}),
        click("https://quorilo.com/plans", null, {ctrlKey: true}),
        click("mailto:help@quorilo.com", null, {shiftKey: true}),
        click("https://quorilo.com/alt", "_blank", {altKey: true}),
        click("https://quorilo.com/middle", "_blank", {button: 1}),
        click("ftp://quorilo.com/file", "_blank", {}),
        click("https://quorilo.com/handled", "_blank", {}, true),
      ];)js");
    ASSERT_TRUE(clicked) << clicked.error().message();
    EXPECT_EQ(*clicked, (Value{true, true, true, false, false, false, true}));
    EXPECT_TRUE(pump_until([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://quorilo.com/guides/quorilo-uploader/",
                                                "https://quorilo.com/plans", "mailto:help@quorilo.com"}));

    // Leaving the page's origin is refused: it stays, with its channel.
    // WebKit refuses a file of this computer itself, before any policy.
    struct Away {
      const char* address;
      bool asks_the_policy;
    };
    PolicyDecisions decisions(shell);
    for (const Away& away : {Away{"https://example.invalid/", true}, Away{"file:///etc/hostname", false},
                             Away{"data:text/html,<p>x</p>", true}, Away{"about:blank", true},
                             Away{"about:srcdoc", true}}) {
      auto where = decisions.send_page_to(run, away.address);
      ASSERT_TRUE(where) << away.address << ": " << where.error().message();
      EXPECT_EQ(*where, (Value{away.asks_the_policy, "quorilo-app://localhost/index.html", true, "0.1.6"}))
          << away.address;
    }

    // A frame still has its initial empty document.
    auto frames = run.script(R"js(
      const empty = document.createElement("iframe");
      const blank = document.createElement("iframe");
      blank.src = "about:blank";
      const loaded = new Promise((resolve) => blank.addEventListener("load", resolve));
      document.body.append(empty, blank);
      await loaded;
      const state = (frame) => frame.contentDocument.location.href + "|" + frame.contentDocument.readyState;
      const answer = [state(empty), state(blank)];
      empty.remove();
      blank.remove();
      return answer;)js");
    ASSERT_TRUE(frames) << frames.error().message();
    EXPECT_EQ(*frames, (Value{"about:blank|complete", "about:blank|complete"}));
  });
}

TEST(Desktop, ThePageCannotSendTheWindowToItsOwnFiles) {
  REQUIRE_DESKTOP();
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  run.run({"quorilo-uploader"}, [&](GtkShell& shell) {
    ASSERT_TRUE(run.wait_for_page());
    // The files still load as the page's parts: its script draws the page
    // and its stylesheet applies.
    const std::string parts = R"js(
      return [document.getElementById("root").childElementCount > 0, getComputedStyle(document.body).marginTop,
              document.querySelector("script[src]").src, document.querySelector("link[rel=stylesheet]").href];)js";
    auto files = run.script(parts);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ((*files)[0], true);
    EXPECT_EQ((*files)[1], "0px");
    const std::string script = (*files)[2], stylesheet = (*files)[3];
    EXPECT_TRUE(script.starts_with("quorilo-app://localhost/assets/")) << script;
    EXPECT_TRUE(stylesheet.starts_with("quorilo-app://localhost/assets/")) << stylesheet;

    // Sent to one of them, the window keeps the page and its channel.
    const std::string page = "quorilo-app://localhost/index.html";
    PolicyDecisions decisions(shell);
    for (const std::string& file : {script, stylesheet}) {
      auto where = decisions.send_page_to(run, file);
      ASSERT_TRUE(where) << file << ": " << where.error().message();
      EXPECT_EQ(*where, (Value{true, page, true, "0.1.6"})) << file;
    }

    // The page itself loads again, whole.
    auto reloaded = decisions.send_page_to(run, page);
    ASSERT_TRUE(reloaded) << reloaded.error().message();
    EXPECT_EQ(*reloaded, (Value{true, page, false, "0.1.6"}));
    EXPECT_EQ(*run.script(parts), *files);
  });
}

TEST(Desktop, TheWindowFollowsTheDesktopsLightOrDarkSetting) {
  REQUIRE_DESKTOP();
  // GTK's own preference, which "no preference" gives back, is light here.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkSettings* gtk = gtk_settings_get_default();
  g_object_set(gtk, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  test::SettingsPortal portal(1);
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  run.run({"quorilo-uploader"}, [&](GtkShell&) {
    ASSERT_TRUE(run.wait_for_page());
    // GTK and the page's prefers-color-scheme both come to `dark`.
    auto follows = [&](bool dark) {
      return pump_until([&] {
        gboolean gtk_dark = FALSE;
        g_object_get(gtk, "gtk-application-prefer-dark-theme", &gtk_dark, nullptr);
        auto page_dark = run.script("return matchMedia('(prefers-color-scheme: dark)').matches;");
        return bool(gtk_dark) == dark && page_dark && *page_dark == dark;
      });
    };
    EXPECT_TRUE(follows(true)) << "the setting at start";
    portal.set_color_scheme(2);
    EXPECT_TRUE(follows(false)) << "switched to light";
    portal.set_color_scheme(1);
    EXPECT_TRUE(follows(true)) << "switched to dark";
    portal.set_color_scheme(0);
    EXPECT_TRUE(follows(false)) << "no preference: GTK's own";
  });
  g_object_set(gtk, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// Two commands of our own for the channel test: one answered on the main
// thread, one from a worker thread.
std::thread::id main_thread_id;

Result<Json> echo(const CommandInput& input) {
  return Json{{"value", input.args.text("value")}, {"main_thread", std::this_thread::get_id() == main_thread_id}};
}

const std::vector<CommandSpec>& echo_commands() {
  static const std::vector<CommandSpec> commands{
      {"echo_main", Runs::MainThread, false, {{"value", ArgKind::Text}}, echo},
      {"echo_task", Runs::Task, false, {{"value", ArgKind::Text}}, echo},
  };
  return commands;
}

class DesktopChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    main_thread_id = std::this_thread::get_id();
  }

  RuntimeHandle runtime = std::make_shared<Runtime>();
  CommandRouter router{runtime, std::make_shared<AppStateSlot>(), echo_commands()};
  CommandChannel::InvokeHandler invoke = [this](CommandCall call) { return router.invoke_handler(std::move(call)); };
};

TEST_F(DesktopChannel, APageWhoseProcessDiedLoadsAgainAndHearsEvents) {
  const AssetTable assets = embedded_assets();
  ShellRun run(assets, invoke);
  run.run({"quorilo-uploader"}, [&](GtkShell& shell) {
    ASSERT_TRUE(run.wait_for_page());
    ASSERT_TRUE(run.script("window.before = true; return true;"));
    ASSERT_GE(test::kill_web_processes(), 1);

    // A new page, which answers the channel again.
    ASSERT_TRUE(pump_until([&] {
      auto fresh = run.script("return window.before === undefined && typeof window.__QUORILO_IPC__ === 'object';");
      return fresh && *fresh == true;
    }));
    auto version = run.script("return await window.__QUORILO_IPC__.invoke('plugin:app|version', {});");
    ASSERT_TRUE(version) << version.error().message();
    EXPECT_EQ(*version, "0.1.6");

    // Events sent afterwards reach its listeners.
    ASSERT_TRUE(run.script(R"js(
      const ipc = window.__QUORILO_IPC__;
      window.received = [];
      await ipc.invoke("plugin:event|listen", {event: "open-event", target: {kind: "Any"},
                       handler: ipc.transformCallback((message) => window.received.push(message.payload))});
      return true;)js"));
    shell.emit("open-event", "0123");
    EXPECT_TRUE(pump_until([&] {
      auto received = run.script("return window.received;");
      return received && *received == Value::array({"0123"});
    }));
  });
}

TEST_F(DesktopChannel, APageThatKeepsDyingGivesWayToAMessageWithTheWayOut) {
  const AssetTable assets = embedded_assets();
  ShellRun run(assets, invoke);
  run.run({"quorilo-uploader"}, [&](GtkShell& shell) {
    GtkWindow* window = shell.window();
    ASSERT_TRUE(run.wait_for_page());
    for (int death = 1; death <= PageRestarts::kLimit; ++death) {
      ASSERT_TRUE(run.script("window.before = true; return true;"));
      ASSERT_GE(test::kill_web_processes(), 1);
      ASSERT_TRUE(pump_until([&] {
        auto fresh = run.script("return window.before === undefined && document.readyState === 'complete';");
        return fresh && *fresh == true;
      })) << "death " << death;
    }
    ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))));
    ASSERT_GE(test::kill_web_processes(), 1);

    // The page is given up: a message takes its place.
    ASSERT_TRUE(pump_until([&] { return !WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }));
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_EQ(g_list_length(children), 2u);
    GtkWidget* label = GTK_WIDGET(g_list_nth_data(children, 0));
    GtkWidget* quit = GTK_WIDGET(g_list_nth_data(children, 1));
    g_list_free(children);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
                 "Quorilo Uploader cannot show its window: the page stopped working several times in a row.\n\n"
                 "Uploads go on in the background. To see the window again, quit Quorilo Uploader and start it "
                 "again.");
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(label); }));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(quit)), "Quit Quorilo Uploader");
    EXPECT_FALSE(run.script("return 1;"));
  });
}

// The answer of `invoke(cmd, args)` from the page: {"resolved": value} or
// {"rejected": reason}.
std::string invoke_script(const std::string& cmd, const std::string& args) {
  return "try { return {resolved: await window.__QUORILO_IPC__.invoke(" + Json(cmd).dump() + ", " + args +
         ")}; } catch (e) { return {rejected: e}; }";
}

TEST_F(DesktopChannel, PageCallsRoundTripAndTaskCommandsAnswerFromWorkers) {
  const AssetTable assets = embedded_assets();
  ShellRun run(assets, invoke);
  run.run({"quorilo-uploader"}, [&](GtkShell&) {
    ASSERT_TRUE(run.wait_for_page());
    struct Case {
      const char* cmd;
      const char* args;
      Value expected;
    };
    const Case cases[] = {
        {"echo_task", "{value: 'from the page'}",
         Value{{"resolved", {{"value", "from the page"}, {"main_thread", false}}}}},
        {"echo_main", "{value: 'x'}", Value{{"resolved", {{"value", "x"}, {"main_thread", true}}}}},
        {"echo_task", "{}",
         Value{{"rejected", "invalid args `value` for command `echo_task`: command echo_task missing required key value"}}},
        {"echo_task", "[1, 2]",
         Value{{"rejected", "invalid args `value` for command `echo_task`: command echo_task missing required key value"}}},
        {"nope", "{}", Value{{"rejected", "Command nope not found"}}},
        {"plugin:app|version", "{}", Value{{"resolved", "0.1.6"}}},
        {"plugin:dialog|save", "{}", Value{{"rejected", "Command plugin:dialog|save not allowed by ACL"}}},
        {"plugin:window|title", "{}", Value{{"rejected", "plugin:window|title is not available on this system"}}},
        {"plugin:event|listen", "{event: 'x'}",
         Value{{"rejected", "invalid args `handler`: a non-negative integer is required"}}},
    };
    for (const Case& c : cases) {
      auto answer = run.script(invoke_script(c.cmd, c.args));
      ASSERT_TRUE(answer) << c.cmd << ": " << answer.error().message();
      EXPECT_EQ(*answer, c.expected) << c.cmd;
    }

    // Messages that do not come through the page's channel object.
    auto garbage = run.script("return await window.webkit.messageHandlers.quorilo.postMessage('garbage');");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(*garbage, (Value{{"ok", false},
                              {"error", "the page's message is not a command: an object with a text \"cmd\" is required"}}));
    auto tokenless = run.script(
        "return await window.webkit.messageHandlers.quorilo.postMessage({cmd: 'echo_main', args: {value: 'x'}});");
    ASSERT_TRUE(tokenless);
    EXPECT_EQ(*tokenless, (Value{{"ok", false}, {"error", "Command echo_main not allowed by ACL"}}));
  });
}

// The page's message is read once, in one pass: arguments of 150,000 keys
// reach the command at once, and a message nested past 64 levels or larger
// than 64 MiB is refused with its reason.
TEST_F(DesktopChannel, MessagesOfAnyShapeAreReadOnceOrRefusedWithTheReason) {
  const AssetTable assets = embedded_assets();
  ShellRun run(assets, invoke);
  run.run({"quorilo-uploader"}, [&](GtkShell&) {
    ASSERT_TRUE(run.wait_for_page());
    ASSERT_TRUE(run.script(R"js(
      window.nested = (levels) => Array.from({length: levels - 1}).reduce((inner) => [inner], []);
      return true;)js"));
    struct Case {
      const char* args;
      Value expected;
    };
    const Case cases[] = {
        {"(() => { const args = {value: 'many'}; for (let i = 0; i < 150000; ++i) args['k' + i] = 0; return args; })()",
         Value{{"resolved", {{"value", "many"}, {"main_thread", false}}}}},
        // The arguments are level 1 of the message: these arrays reach down to level 64, then 65.
        {"{value: 'deep', pad: nested(63)}", Value{{"resolved", {{"value", "deep"}, {"main_thread", false}}}}},
        {"{value: 'deep', pad: nested(64)}", Value{{"rejected", "the page's message nests deeper than 64 levels"}}},
        {"{value: 'x'.repeat(64 * 1024 * 1024)}", Value{{"rejected", "the page's message is larger than 64 MiB"}}},
    };
    for (const Case& c : cases) {
      auto answer = run.script(invoke_script("echo_task", c.args));
      ASSERT_TRUE(answer) << c.args << ": " << answer.error().message();
      EXPECT_EQ(*answer, c.expected) << c.args;
    }
  });
}

TEST_F(DesktopChannel, EventsFromAnyThreadReachTheListeners) {
  const AssetTable assets = embedded_assets();
  ShellRun run(assets, invoke);
  run.run({"quorilo-uploader"}, [&](GtkShell& shell) {
    ASSERT_TRUE(run.wait_for_page());
    auto listening = run.script(R"js(
      const ipc = window.__QUORILO_IPC__;
      window.received = [];
      const handler = ipc.transformCallback((message) => window.received.push(message));
      window.listenerId = await ipc.invoke("plugin:event|listen",
          {event: "queue-changed", target: {kind: "Any"}, handler});
      return window.listenerId;)js");
    ASSERT_TRUE(listening) << listening.error().message();

    std::thread([&] { shell.emit("queue-changed", Json{{"n", 1}}); }).join();
    shell.emit("signed-out", nullptr);  // nobody listens to it
    ASSERT_TRUE(pump_until([&] {
      auto count = run.script("return window.received.length;");
      return count && *count == 1;
    }));
    auto received = run.script("return window.received[0];");
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, (Value{{"event", "queue-changed"}, {"id", *listening}, {"payload", {{"n", 1}}}}));

    ASSERT_TRUE(run.script("await window.__QUORILO_IPC__.invoke('plugin:event|unlisten', "
                           "{event: 'queue-changed', eventId: window.listenerId}); return true;"));
    shell.emit("queue-changed", nullptr);
    pump_until([] { return false; }, 300ms);
    EXPECT_EQ(*run.script("return window.received.length;"), 1);
  });
}

TEST_F(DesktopChannel, FramesOfAnotherOriginOrWithoutTheScriptAreRefused) {
  // A sandboxed frame has an origin of its own ("/frame.htm" is served
  // without a policy, so its inline script runs); a frame of our own origin
  // does not get the page script either. Neither has the channel object, and
  // what they post to the handler themselves is refused.
  const std::string frame_script = R"js(
    const post = (value) => parent.postMessage(value, "*");
    post({ipc: typeof window.__QUORILO_IPC__});
    const send = (message) => {
      try {
        window.webkit.messageHandlers.quorilo.postMessage(message).then(post, (e) => post({rejected: String(e)}));
      } catch (e) {
        post({threw: String(e)});
      }
    };
    send({cmd: "echo_main", args: {value: "x"}});
    send({cmd: "plugin:app|version", args: {}});)js";
  const test::TestAssets assets{{
      {"/index.html", "<!doctype html><title>t</title><script src=\"/top.js\"></script>"},
      {"/top.js", "window.frameAnswers = []; addEventListener('message', (e) => window.frameAnswers.push(e.data));"},
      {"/frame.htm", "<!doctype html><script>" + frame_script + "</script>"},
      {"/frame.html", "<!doctype html><script src=\"/frame.js\"></script>"},
      {"/frame.js", frame_script},
  }};
  ShellRun run(assets.table(), invoke);
  run.run({"quorilo-uploader"}, [&](GtkShell&) {
    ASSERT_TRUE(run.wait_for_page());
    const Value refused{{{"ipc", "undefined"}},
                        {{"ok", false}, {"error", "Command echo_main not allowed by ACL"}},
                        {{"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}};
    for (const char* frame : {"<iframe sandbox='allow-scripts' src='/frame.htm'></iframe>",
                              "<iframe src='/frame.html'></iframe>"}) {
      SCOPED_TRACE(frame);
      ASSERT_TRUE(run.script("window.frameAnswers = []; document.body.insertAdjacentHTML('beforeend', " +
                             Json(frame).dump() + "); return true;"));
      ASSERT_TRUE(pump_until([&] {
        auto count = run.script("return window.frameAnswers.length;");
        return count && *count == 3;
      })) << run.script("return window.frameAnswers;")->dump();
      auto answers = run.script("return window.frameAnswers;");
      ASSERT_TRUE(answers);
      // The two answers may come in either order.
      EXPECT_EQ((*answers)[0], refused[0]);
      EXPECT_TRUE(((*answers)[1] == refused[1] && (*answers)[2] == refused[2]) ||
                  ((*answers)[1] == refused[2] && (*answers)[2] == refused[1]))
          << answers->dump();
    }
  });
}

// The program's plug-ins as the program wires them, reached through the
// page's commands.
class DesktopProgramPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    // Each test talks to a notification daemon of its own.
    if (notify_is_initted()) notify_uninit();
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  test::TempDir home;
  const std::filesystem::path program_file = home / "bin" / "quorilo-uploader";
  RuntimeHandle runtime = std::make_shared<Runtime>();
};

TEST_F(DesktopProgramPlugins, StartAtLoginFromThePageStartsTheProgramHidden) {
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  add_program_plugins(run.shell(), runtime, run.context(), program_file,
                      std::make_shared<LibnotifyNotices>("Quorilo Uploader", ""));
  run.run({"quorilo-uploader"}, [&](GtkShell&) {
    ASSERT_TRUE(run.wait_for_page());
    EXPECT_EQ(*run.script(invoke_script("plugin:autostart|is_enabled", "{}")), (Value{{"resolved", false}}));
    EXPECT_EQ(*run.script(invoke_script("plugin:autostart|enable", "{}")), (Value{{"resolved", nullptr}}));
    EXPECT_EQ(*run.script(invoke_script("plugin:autostart|is_enabled", "{}")), (Value{{"resolved", true}}));
  });
  const std::string entry = test::read_file(home / "config" / "autostart" / "app.quorilo.uploader.desktop");
  EXPECT_NE(entry.find("\nExec=" + program_file.string() + " --hidden\n"), std::string::npos) << entry;
}

TEST_F(DesktopProgramPlugins, APageNoticeWaitsForNoStuckDaemon) {
  test::NotificationDaemon daemon(test::NotificationDaemon::Mode::stuck);
  auto notices = std::make_shared<LibnotifyNotices>("Quorilo Uploader", "");
  const AssetTable assets = embedded_assets();
  ShellRun run(assets);
  add_program_plugins(run.shell(), runtime, run.context(), program_file, notices);
  run.run({"quorilo-uploader"}, [&](GtkShell&) {
    ASSERT_TRUE(run.wait_for_page());
    // The page has its answer while the daemon still holds the notice, and
    // the window goes on answering.
    auto answer = run.script(invoke_script("plugin:notification|notify",
                                           "{options: {title: 'Uploads finished', body: '3 photos in Party'}}"));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, (Value{{"resolved", nullptr}}));
    ASSERT_TRUE(pump_until([&] { return daemon.notices().size() == 1; }));
    EXPECT_EQ(daemon.notices()[0]["summary"], "Uploads finished");
    EXPECT_EQ(daemon.notices()[0]["body"], "3 photos in Party");
    EXPECT_EQ(*run.script("return 6 * 7;"), 42);
    EXPECT_EQ(*run.script(invoke_script("plugin:notification|notify", "{options: {body: 'no title'}}")),
              (Value{{"rejected", "invalid args `title` for command `plugin:notification|notify`: a text is required"}}));
  });
  // The notices' thread lets go of the held call.
  daemon.recover();
}

// --- The program itself, as separate processes -----------------------------

using test::instance_running;
using test::Process;
using test::wait_for;
using test::window_state;

// How many windows were mapped on the display while `body` ran, as a
// connection of the test's own hears of them from the X server.
int windows_mapped_during(const std::function<void()>& body) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    ADD_FAILURE() << "no display";
    return -1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  body();
  XSync(display, False);
  int mapped = 0;
  XEvent event;
  while (XCheckTypedEvent(display, MapNotify, &event)) ++mapped;
  XCloseDisplay(display);
  return mapped;
}

// One start of the program with its folders under `home` (the data under
// `data_home`) and no session bus, so nothing but the start itself stops it:
// how it ended, how many windows it mapped, and its output.
struct StartWithoutABus {
  std::optional<int> status;
  int mapped = 0;
  std::string log;
};
StartWithoutABus start_without_a_bus(const std::filesystem::path& home, const std::filesystem::path& data_home) {
  const std::vector<std::string> env{"HOME=" + home.string(), "XDG_DATA_HOME=" + data_home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()};
  const auto log = home / "program.log";
  StartWithoutABus start;
  start.mapped = windows_mapped_during([&] {
    Process program({QUORILO_PROGRAM_PATH}, env, log);
    start.status = program.wait(60s);
  });
  start.log = test::read_file(log);
  return start;
}

TEST(DesktopProgram, ACopyRefusedByTheInstanceLockShowsNoWindow) {
  REQUIRE_DESKTOP();
  test::TempDir home;
  const auto folder = home / "data" / "app.quorilo.uploader";
  std::filesystem::create_directories(folder);
  const int held = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const StartWithoutABus copy = start_without_a_bus(home.path(), home / "data");
  ::close(held);
  EXPECT_EQ(copy.status, 1);
  EXPECT_NE(copy.log.find("Quorilo Uploader is already running"), std::string::npos) << copy.log;
  EXPECT_EQ(copy.mapped, 0);
}

// Everything under `folder`.
std::set<std::filesystem::path> entries_under(const std::filesystem::path& folder) {
  return {std::filesystem::recursive_directory_iterator(folder), {}};
}

// Starts refused before any window: a data folder under a folder that others
// may write into, and an instance lock that cannot be opened (a folder has
// its name). Each ends as every failed start does (status 101), with the
// line that names what refused it, and makes nothing among the data. Status 1
// is a copy already running.
TEST(DesktopProgram, AStartRefusedForItsFoldersOrItsLockEndsWith101AndNamesWhatRefusedIt) {
  REQUIRE_DESKTOP();
  // The data folder a start is given, and the line that names what refuses it.
  struct Refused {
    std::filesystem::path data_home;
    std::string line;
  };
  using Refusal = Refused (*)(const std::filesystem::path& home);
  const std::pair<const char*, Refusal> refusals[] = {
      {"a data folder others may write into",
       [](const std::filesystem::path& home) {
         const auto shared = home / "shared";
         std::filesystem::create_directories(shared);
         ::chmod(shared.c_str(), 0777);
         return Refused{shared, "Failed to setup app: error encountered during setup hook: "
                                "Other users may write into the folder " + shared.string()};
       }},
      {"an instance lock that cannot be opened",
       [](const std::filesystem::path& home) {
         const auto lock = home / "data" / "app.quorilo.uploader" / "instance.lock";
         std::filesystem::create_directories(lock);
         return Refused{home / "data", "Could not open " + lock.string() + ": Is a directory (os error 21)"};
       }},
  };
  for (const auto& [what, refusal] : refusals) {
    SCOPED_TRACE(what);
    test::TempDir home;
    const Refused refused = refusal(home.path());
    const auto data_before = entries_under(refused.data_home);
    const StartWithoutABus start = start_without_a_bus(home.path(), refused.data_home);
    EXPECT_EQ(start.status, 101);
    EXPECT_NE(start.log.find(refused.line), std::string::npos) << start.log;
    EXPECT_EQ(start.mapped, 0);
    EXPECT_EQ(entries_under(refused.data_home), data_before);
  }
}

TEST(DesktopProgram, ASecondLaunchHandsItsArgumentToTheFirstAndEnds) {
  REQUIRE_DESKTOP();
  test::TempDir home;
  const std::vector<std::string> env{"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string()};
  const auto lock = home / "data" / "app.quorilo.uploader" / "instance.lock";
  const auto log = home / "program.log";

  Process first({QUORILO_PROGRAM_PATH, "--hidden"}, env, log);
  ASSERT_TRUE(wait_for([&] { return instance_running(lock); }, 60s)) << test::read_file(log);
  EXPECT_NE(window_state(), "IsViewable");

  Process second({QUORILO_PROGRAM_PATH, "quorilo-uploader://open?event=0123"}, env, log);
  EXPECT_EQ(second.wait(30s), 0) << test::read_file(log);
  // The first instance got the launch and shows its window.
  EXPECT_TRUE(wait_for([] { return window_state() == "IsViewable"; }, 30s)) << test::read_file(log);

  // Without a session bus a copy cannot find the first one there, and the
  // lock keeps it off the queue.
  std::vector<std::string> no_bus = env;
  no_bus.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());
  const auto third_log = home / "third.log";
  Process third({QUORILO_PROGRAM_PATH}, no_bus, third_log);
  EXPECT_EQ(third.wait(60s), 1);
  EXPECT_NE(test::read_file(third_log).find("Quorilo Uploader is already running"), std::string::npos)
      << test::read_file(third_log);

  EXPECT_FALSE(first.wait(0ms).has_value());  // still running
}

}  // namespace
}  // namespace quorilo
