#pragma once
// Semantic versions ("1.2.3", "1.2.3-beta.2+build"), compared by precedence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorilo {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // identifiers; empty for a release
};

// None when the text is not a semantic version (a leading "v" is allowed).
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 as a has lower, equal or higher precedence than b (build
// metadata does not count).
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quorilo
