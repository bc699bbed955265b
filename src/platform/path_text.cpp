/*
 * Converts path bytes to text that is valid UTF-8 and back without loss, and splits a path into
 * its last name and its folder. path_text keeps valid runs and replaces each stray byte of 0x80 or
 * above with one escape character. It also escapes, byte by byte, any character that already lies
 * in the escape range, and path_bytes turns every escape back into its byte. file_name_of and
 * folder_of both trim trailing separators and "/." components first.
 */
#include "platform/path_text.h"

#include <glib.h>

namespace quorilo {

namespace {

constexpr gunichar kFirstEscape = 0xEF80;  // stands for the byte 0x80
constexpr gunichar kLastEscape = 0xEFFF;   // stands for the byte 0xFF

void append_escape(std::string& text, unsigned char byte) {
  char utf8[6];
  // Example: the lone byte 0xC3 becomes U+EF80 + 0x43 = U+EFC3, written as three UTF-8 bytes.
  text.append(utf8, static_cast<size_t>(g_unichar_to_utf8(kFirstEscape + (byte - 0x80u), utf8)));
}

// Appends valid UTF-8; a character in the escape range goes byte by byte.
void append_valid(std::string& text, std::string_view valid) {
  const char* at = valid.data();
  const char* end = at + valid.size();
  while (at < end) {
    const char* next = g_utf8_next_char(at);
    gunichar c = g_utf8_get_char(at);
    // Without this, a real U+EFC3 in a name would read back as the single byte 0xC3, and two names
    // would share one text.
    if (c >= kFirstEscape && c <= kLastEscape)
      for (const char* b = at; b < next; ++b) append_escape(text, static_cast<unsigned char>(*b));
    else
      text.append(at, next);
    at = next;
  }
}

}  // namespace

std::string path_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    // Validation stops at a NUL too; a NUL byte is carried as it is.
    const gchar* end = nullptr;
    g_utf8_validate_len(bytes.data(), bytes.size(), &end);
    const size_t valid = static_cast<size_t>(end - bytes.data());
    append_valid(text, bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    const auto byte = static_cast<unsigned char>(bytes.front());
    // Below 0x80 only a NUL can stop validation, so it is copied unchanged.
    if (byte < 0x80)
      text.push_back(static_cast<char>(byte));
    else
      append_escape(text, byte);
    bytes.remove_prefix(1);
  }
  return text;
}

std::optional<std::string> path_bytes(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size());
  while (!text.empty()) {
    const gchar* end = nullptr;
    g_utf8_validate_len(text.data(), text.size(), &end);
    const char* at = text.data();
    for (const char* next; at < end; at = next) {
      next = g_utf8_next_char(at);
      gunichar c = g_utf8_get_char(at);
      if (c >= kFirstEscape && c <= kLastEscape)
        bytes.push_back(static_cast<char>(0x80 + (c - kFirstEscape)));
      else
        bytes.append(at, next);
    }
    // Validation stopped at the first invalid byte; that byte is copied raw, so a text never made
    // by path_text still names its own bytes.
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    // A text that is not valid UTF-8 names the bytes it holds.
    if (!text.empty()) {
      bytes.push_back(text.front());
      text.remove_prefix(1);
    }
  }
  return bytes;
}

namespace {
// The path without trailing separators and trailing "." components.
std::string_view trim_tail(std::string_view path) {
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
  // Examples: "a/.." gives "..", and "/" has an empty name after its slash, so both return the
  // whole path.
  if (name.empty() || name == "." || name == "..") return std::string(path);
  return std::string(name);
}

std::optional<std::string> folder_of(std::string_view path) {
  std::string_view trimmed = trim_tail(path);
  auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos || trimmed == "/") return std::nullopt;
  // Example: "/a/" trims to "/a", whose only slash is at 0, so the folder is "/".
  if (slash == 0) return std::string("/");
  return std::string(trimmed.substr(0, slash));
}

}  // namespace quorilo
