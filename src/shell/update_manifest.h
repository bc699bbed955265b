#pragma once
// The update manifest the service publishes for this platform: the newest
// release's version, notes, date, and where its package and signature are.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quorilo {

// The platform entry tried in "platforms" before the top-level fields.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// A manifest is a few hundred bytes; its answer is not read past this.
inline constexpr size_t kMaxManifestBytes = 1024 * 1024;

// What the updater keeps of a manifest: nothing of the document itself.
struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// Refuses a manifest nested deeper than any real one before anything walks it.
Result<UpdateRelease> parse_update_manifest(std::string_view body);

// Whether the release's version is a greater semantic version than `current`.
Result<bool> is_newer_release(const UpdateRelease& release, std::string_view current);

// Ties the offered version to the package's signature, so that an older
// signed package cannot be offered under a newer version: the signature's
// trusted comment must name the version as one word "version:X.Y.Z" among
// words parted by spaces or tabs (as `minisign -S -t "version:0.2.0"` signs),
// and every such word must name exactly `offered`.
Status check_signed_version(std::string_view trusted_comment, std::string_view offered);

}  // namespace quorilo
