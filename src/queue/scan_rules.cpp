/*
 * Sorts paths by extension into sent photos, recognised image types that are not sent, and
 * everything else, and decides which entries a directory walk keeps. Both checks fold only the
 * letters A to Z to lowercase, so every comparison ignores ASCII case alone.
 */
#include "queue/scan_rules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <glib.h>

namespace quorilo {

namespace {

constexpr std::array<std::string_view, 3> kSupported{"jpg", "jpeg", "png"};
constexpr std::array<std::string_view, 17> kUnsupported{
    "tif", "tiff", "gif", "bmp", "psd", "dng", "cr2", "cr3", "nef",
    "arw", "raf", "orf", "rw2", "heic", "heif", "avif", "webp"};
constexpr std::array<std::string_view, 5> kSkippedNames{
    "recycler", "system volume information", "$recycle.bin", "$windows.~bt", "$windows.~ws"};
constexpr std::array<std::string_view, 6> kPackageEndings{".photoslibrary", ".lrdata", ".lrcat-data",
                                                          ".app",           ".cocatalog", ".cosessiondb"};

// Only A to Z are folded; bytes outside ASCII pass unchanged, so multibyte UTF-8 names are never
// altered.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// The last component's text after its last "."; none for a name whose only
// dot is its first character, or that is not valid text.
std::optional<std::string> extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // Example: "a/.jpg" has its dot at 0 and gives none, "a/x.JPG" gives "jpg", and "a/x." gives the
  // empty extension, which no list holds, so it reads as Other.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!g_utf8_validate_len(ext.data(), ext.size(), nullptr)) return std::nullopt;
  return ascii_lower(ext);
}

template <size_t N>
bool listed(const std::string& ext, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

PhotoKind photo_kind(std::string_view path) {
  auto ext = extension_of(path);
  if (!ext) return PhotoKind::Other;
  if (listed(*ext, kSupported)) return PhotoKind::Sent;
  if (listed(*ext, kUnsupported)) return PhotoKind::NotSent;
  return PhotoKind::Other;
}

bool keep_walk_entry(std::string_view name, int depth, bool is_directory, bool is_link) {
  // The walk root is kept whatever its name, so a picked folder whose own name starts with "." is
  // still walked.
  if (depth == 0) return true;
  const std::string lower = ascii_lower(name);
  if (lower.starts_with('.')) return false;
  if (std::find(kSkippedNames.begin(), kSkippedNames.end(), lower) != kSkippedNames.end()) return false;
  // Links named like packages pass this check; only real directories are matched against the
  // package endings.
  if (is_directory && !is_link)
    for (auto ending : kPackageEndings)
      if (lower.ends_with(ending)) return false;
  return true;
}

}  // namespace quorilo
