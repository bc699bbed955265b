/*
 * Parses semantic versions from the right. Build metadata after the first "+" is checked and then
 * dropped. Pre-release identifiers after the first remaining "-" are kept. What is left must be
 * exactly three dot-separated numbers. compare_semver orders by major, minor and patch, then puts
 * a release above any of its pre-releases, then compares identifier by identifier.
 */
#include "shell/semver.h"

#include <algorithm>
#include <charconv>

namespace quorilo {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero (but "0" itself).
std::optional<uint64_t> number(std::string_view text) {
  // "0" and "42" pass, but "07" is refused.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above the uint64_t range makes from_chars fail, so the part gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    // Empty parts are kept, so "1..2" splits into "1", "", "2", and the caller's checks then
    // refuse the empty one.
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool identifier_ok(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // Both identifiers have no leading zeros, so fewer digits means smaller: "9" < "10" without
    // converting, whatever their length.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
  if (a_num != b_num) return a_num ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // Both "v1.2.3" and "1.2.3" parse to the same version.
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.'))
      if (!identifier_ok(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer version;
  // The metadata is already cut off here, so a "-" inside it does not start a pre-release. In
  // "1.2.3-a-b" the first dash gives the single identifier "a-b".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release identifier such as "01" is refused.
      if (!identifier_ok(id) || (all_digits(id) && !number(id))) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  for (size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i)
    if (int c = compare_identifier(a.pre_release[i], b.pre_release[i])) return c;
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  // When the shared identifiers are equal, the longer list wins: "alpha" < "alpha.1".
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace quorilo
