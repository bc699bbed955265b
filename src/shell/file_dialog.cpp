/*
 * Parses the page's `plugin:dialog|open` arguments into `DialogOptions`, shows a native GTK file
 * chooser with them and answers the page when the user responds. `open_file_dialog` allocates a
 * `DialogRun` holding the chooser, the options and the reply. `on_response` takes that allocation
 * back, collects the chosen file names and replies through `dialog_answer`, so the chooser handle
 * and the reply are released once the response is handled. Filter extensions go through
 * `any_case_pattern` because GTK's glob patterns match case-sensitively.
 */
#include "shell/file_dialog.h"

#include <gtk/gtk.h>

#include <cctype>
#include <utility>

#include "platform/path_text.h"
#include "shell/gobject_ptr.h"

namespace quorilo {

namespace {

Error invalid(const std::string& key, const std::string& what) {
  return Error("invalid args `" + key + "` for command `plugin:dialog|open`: " + what);
}

struct DialogRun {
  GObjectPtr<GtkFileChooserNative> dialog;
  DialogOptions options;
  PageReply reply;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Taking the `DialogRun` back into a unique_ptr frees it, and the handle's reference to the
  // chooser with it, when this callback returns.
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // Each name in the list is a new allocation: it is copied into `paths` and freed one by one,
    // and then the list itself is freed.
    for (GSList* file = files; file; file = file->next) {
      paths.emplace_back(static_cast<const char*>(file->data));
      g_free(file->data);
    }
    g_slist_free(files);
  }
  run->reply(dialog_answer(run->options, paths));
}

}  // namespace

Result<DialogOptions> parse_dialog_options(const nlohmann::ordered_json& args) {
  if (!args.is_object()) return invalid("options", "an object is required");
  // `options` wins when present; otherwise the top-level object is read, so {directory: true} and
  // {options: {directory: true}} parse alike.
  const nlohmann::ordered_json& source = args.contains("options") ? args["options"] : args;
  if (!source.is_object()) return invalid("options", "an object is required");
  DialogOptions options;
  auto flag = [&](const char* key, bool& out) -> Status {
    auto value = source.find(key);
    // A missing or null key leaves the field's default (false, or no value) in place.
    if (value == source.end() || value->is_null()) return {};
    if (!value->is_boolean()) return invalid(key, "true or false is required");
    out = value->get<bool>();
    return {};
  };
  auto text = [&](const char* key, std::optional<std::string>& out) -> Status {
    auto value = source.find(key);
    if (value == source.end() || value->is_null()) return {};
    if (!value->is_string()) return invalid(key, "a text is required");
    out = value->get<std::string>();
    return {};
  };
  // All four helpers run before any status is tested, left to right, and the first failure in that
  // order is returned. For example, a bad `multiple` together with a bad `title` reports
  // `multiple`.
  for (Status status : {flag("directory", options.directory), flag("multiple", options.multiple),
                        text("title", options.title), text("defaultPath", options.default_path)})
    if (!status) return status.error();

  if (auto filters = source.find("filters"); filters != source.end() && !filters->is_null()) {
    if (!filters->is_array()) return invalid("filters", "a list of {name, extensions} is required");
    for (const auto& filter : *filters) {
      // A filter that is not an object falls to `filter.end()` and gets the same refusal as one
      // missing its keys.
      auto name = filter.is_object() ? filter.find("name") : filter.end();
      auto extensions = filter.is_object() ? filter.find("extensions") : filter.end();
      if (name == filter.end() || !name->is_string() || extensions == filter.end() || !extensions->is_array())
        return invalid("filters", "each filter needs a text `name` and a list `extensions`");
      DialogFilter parsed{name->get<std::string>(), {}};
      for (const auto& extension : *extensions) {
        if (!extension.is_string()) return invalid("filters", "extensions must be texts");
        parsed.extensions.push_back(extension.get<std::string>());
      }
      options.filters.push_back(std::move(parsed));
    }
  }
  return options;
}

nlohmann::ordered_json dialog_answer(const DialogOptions& options, const std::vector<std::string>& paths) {
  // Nothing chosen, whether by cancelling or by accepting with no files, answers null in both
  // single and multiple mode.
  if (paths.empty()) return nullptr;
  // In single mode only the first path is answered, even if GTK returned more.
  if (!options.multiple) return path_text(paths.front());
  nlohmann::ordered_json texts = nlohmann::ordered_json::array();
  for (const std::string& path : paths) texts.push_back(path_text(path));
  return texts;
}

std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte))
      pattern += std::string("[") + static_cast<char>(std::tolower(byte)) + static_cast<char>(std::toupper(byte)) + "]";
    else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
      pattern += std::string("[") + c + "]";
    else
      pattern += c;
  }
  return pattern;
}

void open_file_dialog(GtkWindow* parent, const DialogOptions& options, PageReply reply) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An explicit title is used as given; otherwise the default depends on whether a folder is being
  // chosen.
  const char* title = options.title ? options.title->c_str() : (options.directory ? "Choose a folder" : "Choose files");
  auto* run = new DialogRun{
      GObjectPtr<GtkFileChooserNative>(gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr)),
      options, std::move(reply)};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // `defaultPath` is used as the folder the chooser opens in.
  if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
  for (const DialogFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(run->dialog.get()), TRUE);
  // `run` travels as the signal's data. From here on, `on_response` is what frees it once the user
  // answers.
  g_signal_connect(run->dialog.get(), "response", G_CALLBACK(on_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(run->dialog.get()));
}

}  // namespace quorilo
