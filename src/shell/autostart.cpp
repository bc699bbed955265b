/*
 * Writes, removes and reads back an XDG autostart entry. autostart_entry builds the entry's text,
 * quoting the program and each argument of its Exec line through exec_argument. Autostart::enable
 * writes that text to a hidden temporary file in the same folder and renames it over the entry, so
 * the entry is replaced in one step. disable deletes the entry, and is_enabled parses it with
 * GLib's key-file reader. autostart_folder picks the folder from XDG_CONFIG_HOME or HOME, and an
 * Autostart only keeps the paths and arguments it was given.
 */
#include "shell/autostart.h"

#include <glib.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

namespace quorilo {

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line: quoted when it holds anything but plain
// characters, with the characters the quoting reserves escaped, and "%"
// doubled; then every "\" doubled again, as the file format's string
// escaping requires.
std::string exec_argument(const std::string& argument) {
  // An empty argument starts out not plain, so it is written as "" and still counts as an argument
  // instead of vanishing from the line.
  bool plain = !argument.empty();
  std::string quoted;
  for (char c : argument) {
    // Every escaped character is also outside the plain set, so escapes only ever appear inside
    // quotes. For example, a"b becomes a\"b and then "a\"b", and 50% becomes 50%% and then "50%%".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_./+,=:@").find(c) != std::string_view::npos))
      plain = false;
  }
  std::string field = plain ? quoted : "\"" + quoted + "\"";
  std::string escaped;
  // A second pass for the key file's own string escaping. The field "a\"b" is stored as "a\\"b",
  // and a desktop reader undoes the two layers in turn.
  for (char c : field) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Error write_error(const fs::path& path, const std::error_code& ec) {
  return Error("Could not write the start-at-login entry " + path.string() + ": " + ec.message());
}

}  // namespace

std::string autostart_entry(const fs::path& program, const std::vector<std::string>& arguments) {
  // The program path is quoted like any argument, so a path with a space in it stays one field.
  std::string exec = exec_argument(program.string());
  for (const std::string& argument : arguments) exec += " " + exec_argument(argument);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Quorilo Uploader\n"
         "Comment=Quorilo Uploader: send a whole event to Quorilo from your computer\n"
         "Exec=" + exec + "\n"
         "Icon=app.quorilo.uploader\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Autostart::Autostart(fs::path folder, std::string file_name, fs::path program, std::vector<std::string> arguments)
    : folder_(std::move(folder)),
      file_name_(std::move(file_name)),
      program_(std::move(program)),
      arguments_(std::move(arguments)) {}

Status Autostart::enable() const {
  const fs::path path = folder_ / file_name_;
  // The temporary file sits in the target folder, so the rename stays within one file system.
  const fs::path temp = folder_ / ("." + file_name_ + ".tmp");
  std::error_code ec;
  // create_directories reports no error when the folder already exists.
  fs::create_directories(folder_, ec);
  if (ec) return write_error(path, ec);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << autostart_entry(program_, arguments_);
    out.close();
    if (!out) {
      // A stream failure need not set errno, so EIO is used when errno is zero, and the message
      // always has a cause.
      const std::error_code cause(errno ? errno : EIO, std::generic_category());
      fs::remove(temp, ec);
      return write_error(path, cause);
    }
  }
  // The rename replaces an existing entry. On failure the temporary file is removed, and only the
  // rename's error is reported.
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return write_error(path, ec);
  }
  return {};
}

Status Autostart::disable() const {
  const fs::path path = folder_ / file_name_;
  std::error_code ec;
  // Removing a file that is not there is not an error here, so disabling an absent entry succeeds.
  fs::remove(path, ec);
  if (ec) return Error("Could not remove the start-at-login entry " + path.string() + ": " + ec.message());
  return {};
}

bool Autostart::is_enabled() const {
  // The desktop switches an entry off without removing it: "Hidden=true"
  // (the entry counts as deleted) or "X-GNOME-Autostart-enabled=false". An
  // entry that cannot be read starts nothing either.
  GKeyFile* entry = g_key_file_new();
  const std::string path = (folder_ / file_name_).string();
  // A file that does not load, or that has no [Desktop Entry] group, counts as off.
  bool enabled = g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr) &&
                 g_key_file_has_group(entry, G_KEY_FILE_DESKTOP_GROUP);
  // Gives `missing` when the key is absent or is not a boolean, because either case sets the
  // GError.
  const auto flag = [&](const char* key, bool missing) {
    GError* error = nullptr;
    const bool value = g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, key, &error);
    if (!error) return value;
    g_error_free(error);
    return missing;
  };
  // Hidden defaults to false and X-GNOME-Autostart-enabled defaults to true, so an entry with
  // neither key counts as enabled.
  enabled = enabled && !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
  g_key_file_free(entry);
  return enabled;
}

Result<fs::path> autostart_folder() {
  // A relative value is skipped, and the lookup falls through to HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute())
    return fs::path(config) / "autostart";
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
    return fs::path(home) / ".config" / "autostart";
  return Error("Could not find the start-at-login folder: neither XDG_CONFIG_HOME nor HOME is set");
}

}  // namespace quorilo
