#pragma once
// The update manifest the service publishes for this platform: the newest
// release's version, notes, date, and where its package and signature are.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

// The platform entry tried in "platforms" before the top-level fields.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

Result<UpdateRelease> parse_update_manifest(std::string_view body);

// Whether the release's version is a greater semantic version than `current`.
Result<bool> is_newer_release(const UpdateRelease& release, std::string_view current);

}  // namespace quorilo
