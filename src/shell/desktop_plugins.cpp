/*
 * Registers the desktop program's plug-in commands: the file dialog, opening addresses, notices,
 * the updater, restarting and start at login. Each handler checks its arguments and answers
 * through call.reply, either at once or, for the updater, from a run-time task. In
 * QUORILO_AUTOMATION builds, the dialog and the opener read and write files named by environment
 * variables instead of using the desktop.
 */
#include "shell/desktop_plugins.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "api/json_read.h"
#include "shell/autostart.h"
#include "shell/file_dialog.h"
#include "shell/opener_scope.h"
#include "shell/updater.h"

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

// Arguments that are not an object are treated like a missing key, and both give the same refusal,
// naming the key and the command.
Result<std::string> text_arg(const Json& args, const char* key, const char* command) {
  auto value = args.is_object() ? args.find(key) : args.end();
  if (value == args.end() || !value->is_string())
    return Error(std::string("invalid args `") + key + "` for command `" + command + "`: a text is required");
  return value->get<std::string>();
}

// Success answers the page with JSON null.
Result<Json> done(const Status& status) {
  if (!status) return status.error();
  return Json(nullptr);
}

#ifdef QUORILO_AUTOMATION
// Test builds: the dialog answers come from QUORILO_DIALOG_ANSWERS (one JSON
// answer per line, in order) and opened addresses go to QUORILO_OPENED_URLS.
Result<Json> next_dialog_answer() {
  // Each call reopens the file and skips the answers already taken, so the nth call returns line
  // n. The counter advances only when a line was found.
  static size_t taken = 0;
  const char* file = std::getenv("QUORILO_DIALOG_ANSWERS");
  // When the variable is unset, the empty path fails to open, and the first read reports no answer
  // left.
  std::ifstream in(file ? file : "");
  std::string line;
  for (size_t i = 0; i <= taken; ++i)
    if (!std::getline(in, line)) return Error("no dialog answer left in QUORILO_DIALOG_ANSWERS");
  ++taken;
  auto answer = parse_json(line).value;
  if (!answer) return Error("a dialog answer in QUORILO_DIALOG_ANSWERS is not JSON");
  return std::move(*answer);
}

Status record_opened_url(const std::string& url) {
  const char* file = std::getenv("QUORILO_OPENED_URLS");
  std::ofstream out(file ? file : "", std::ios::app);
  out << url << "\n";
  return out ? Status() : Status(Error("could not write QUORILO_OPENED_URLS"));
}
#endif

Status open_in_browser(const std::string& url) {
#ifdef QUORILO_AUTOMATION
  return record_opened_url(url);
#else
  GError* error = nullptr;
  // Hands the address to the desktop's default handler. The error can be null, and a fixed text is
  // used then.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  Error failure("Could not open " + url + ": " + (error ? error->message : "no program opens it"));
  g_clear_error(&error);
  return failure;
#endif
}

void add_dialog_plugin(GtkShell& shell) {
  shell.plugins().add("plugin:dialog|open", [&shell](PluginCall call) {
    auto options = parse_dialog_options(call.args);
    // reply gives nothing back, so "return call.reply(...)" just answers and ends the handler.
    if (!options) return call.reply(options.error());
#ifdef QUORILO_AUTOMATION
    call.reply(next_dialog_answer());
#else
    open_file_dialog(shell.window(), *options, std::move(call.reply));
#endif
  });
}

void add_opener_plugin(Plugins& plugins) {
  plugins.add("plugin:opener|open_url", [](PluginCall call) {
    auto url = text_arg(call.args, "url", "plugin:opener|open_url");
    if (!url) return call.reply(url.error());
    // Without a scope, every address is refused. With one, check_open_url decides.
    if (!call.scope) return call.reply(Error(open_url_refusal(*url)));
    if (auto allowed = check_open_url(*url, *call.scope); !allowed) return call.reply(allowed.error());
    call.reply(done(open_in_browser(*url)));
  });
}

// The notice goes to the notices' own thread, as the program's own do: a
// stuck notification daemon must never hold the window.
void add_notification_plugin(Plugins& plugins, DesktopNoticesPtr notices) {
  plugins.add("plugin:notification|notify", [notices](PluginCall call) {
    // Accepts either {options: {title, body}} or {title, body}. Only the title is required, and a
    // missing or non-text body becomes empty.
    const Json& options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : call.args;
    auto title = text_arg(options, "title", "plugin:notification|notify");
    if (!title) return call.reply(title.error());
    auto body = options.is_object() ? options.find("body") : options.end();
    const std::string text = body != options.end() && body->is_string() ? body->get<std::string>() : "";
    // show only queues the notice, so the page gets null at once, whether or not the notice is
    // ever shown.
    notices->show({*title, text});
    call.reply(Json(nullptr));
  });
}

void add_autostart_plugin(Plugins& plugins, const std::string& identifier, const std::filesystem::path& program_file,
                          std::vector<std::string> arguments) {
  // Each call builds a fresh Autostart, so the folder follows XDG_CONFIG_HOME and HOME as they are
  // when the command runs.
  auto entry = [identifier, program_file, arguments]() -> Result<Autostart> {
    auto folder = autostart_folder();
    if (!folder) return folder.error();
    return Autostart(*folder, identifier + ".desktop", program_file, arguments);
  };
  plugins.add("plugin:autostart|enable", [entry](PluginCall call) {
    auto autostart = entry();
    call.reply(autostart ? done(autostart->enable()) : Result<Json>(autostart.error()));
  });
  plugins.add("plugin:autostart|disable", [entry](PluginCall call) {
    auto autostart = entry();
    call.reply(autostart ? done(autostart->disable()) : Result<Json>(autostart.error()));
  });
  plugins.add("plugin:autostart|is_enabled", [entry](PluginCall call) {
    auto autostart = entry();
    call.reply(autostart ? Result<Json>(Json(autostart->is_enabled())) : Result<Json>(autostart.error()));
  });
}

}  // namespace

void add_program_plugins(GtkShell& shell, RuntimeHandle runtime, const AppContext& context,
                         const std::filesystem::path& program_file, DesktopNoticesPtr notices) {
  add_dialog_plugin(shell);
  add_opener_plugin(shell.plugins());
  add_notification_plugin(shell.plugins(), std::move(notices));
  add_updater_plugin(shell.plugins(), std::move(runtime), context.updater, context.identity.version, program_file);
  add_process_plugin(shell.plugins(), program_file);
  // Started at login, the program keeps its window hidden.
  add_autostart_plugin(shell.plugins(), context.identity.identifier, program_file, {"--hidden"});
}

void add_updater_plugin(Plugins& plugins, RuntimeHandle runtime, const UpdaterSettings& settings,
                        const std::string& current_version, const std::filesystem::path& program_file) {
  // The two commands share one Updater, and the spawned tasks keep it alive through their copies
  // of the shared_ptr.
  auto updater = std::make_shared<Updater>(settings, current_version, program_file);
  plugins.add("plugin:updater|check", [runtime, updater](PluginCall call) {
    // The check runs on a run-time task, and `reply` moves into the task, which answers from
    // there.
    runtime->tasks().spawn([updater, reply = std::move(call.reply)] {
      auto answer = updater->check();
      if (!answer) return reply(answer.error());
      reply(Json(*answer));
    });
  });
  plugins.add("plugin:updater|download_and_install", [runtime, updater](PluginCall call) {
    auto found = call.args.is_object() ? call.args.find("rid") : call.args.end();
    // "rid" must be present and pass non_negative_integer. Anything else is refused before a task
    // starts.
    auto rid = found == call.args.end() ? std::nullopt : non_negative_integer(*found);
    if (!rid)
      return call.reply(Error("invalid args `rid` for command `plugin:updater|download_and_install`: "
                              "the handle of a checked update is required"));
    runtime->tasks().spawn([updater, id = *rid, reply = std::move(call.reply)] {
      reply(done(updater->download_and_install(id)));
    });
  });
}

void add_process_plugin(Plugins& plugins, const std::filesystem::path& program_file) {
  plugins.add("plugin:process|restart", [program_file](PluginCall call) {
    // The new program takes this process's place: the bus name and the
    // instance lock go with the old image (both are closed on exec), and it
    // starts with its window shown.
    const std::string program = program_file.string();
    // The argument list holds only the program's name, with no "--hidden".
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
    // This is reached only when execv fails, and errno still holds execv's reason.
    call.reply(Error("Could not restart Quorilo Uploader: " + std::string(std::strerror(errno))));
  });
}

}  // namespace quorilo
