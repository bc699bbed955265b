#include "shell/content_type.h"

#include <gio/gio.h>

#include <array>
#include <utility>

namespace quorilo {

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string by_extension(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".webp", "image/webp"},
  }};
  for (const auto& [extension, type] : kTypes)
    if (ends_with(name, extension)) return std::string(type);
  return "application/octet-stream";
}

// What the bytes alone say, by their magic numbers (images, sound, video,
// fonts); empty when they say nothing definite. Text is never judged from
// its content: a script can read like C or a shell script to a sniffer.
std::string sniff(std::string_view body) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = (mime && !uncertain) ? mime : "";
  g_free(mime);
  g_free(type);
  for (std::string_view kind : {"image/", "audio/", "video/", "font/"})
    if (result.starts_with(kind)) return result;
  return "";
}

}  // namespace

std::string content_type_for(std::string_view name, std::string_view body) {
  if (ends_with(name, ".svg")) return by_extension(name);
  std::string sniffed = sniff(body);
  return sniffed.empty() ? by_extension(name) : sniffed;
}

}  // namespace quorilo
