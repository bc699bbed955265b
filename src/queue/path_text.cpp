/*
 * Turns path bytes into UTF-8 text, and splits that text into its last component and its folder
 * after trim_tail drops trailing slashes and "." components.
 */
#include "queue/path_text.h"

#include <glib.h>

namespace quorilo {

std::string path_text(std::string_view bytes) {
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

namespace {
// The path without trailing separators and trailing "." components.
std::string_view trim_tail(std::string_view path) {
  // Each "/." loses only its dot, and the next round strips the slash: "a/b/./" becomes "a/b/.",
  // then "a/b/", then "a/b". A lone "/" stays.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/."))
      path.remove_suffix(1);
    else
      return path;
  }
}
}  // namespace

std::string file_name_of(std::string_view path) {
  std::string_view trimmed = trim_tail(path);
  auto slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // "/" trims to itself and leaves an empty name, so "/" comes back whole, as "a/.." does.
  if (name.empty() || name == "." || name == "..") return std::string(path);
  return std::string(name);
}

std::optional<std::string> folder_of(std::string_view path) {
  std::string_view trimmed = trim_tail(path);
  auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos || trimmed == "/") return std::nullopt;
  // For "/x" the only slash is the first byte, so the folder is "/" rather than empty.
  if (slash == 0) return std::string("/");
  return std::string(trimmed.substr(0, slash));
}

}  // namespace quorilo
