/*
 * Reads an update manifest into an UpdateRelease, tells whether its version is newer than the
 * running one, and ties a signature's trusted comment to the offered version. The version, notes
 * and date come from the top level only. The url and signature come from the kUpdatePlatform entry
 * under "platforms" when that entry is an object, and from the top level otherwise.
 */
#include "shell/update_manifest.h"

#include <algorithm>

#include "api/json_read.h"
#include "shell/semver.h"

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string> text_field(const Json& object, const char* key) {
  auto found = object.find(key);
  // An absent field and a non-string field both give none. This is why notes and pub_date may be
  // left unset.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

constexpr std::string_view kVersionWord = "version:";

}  // namespace

Result<UpdateRelease> parse_update_manifest(std::string_view body) {
  ParsedJson parsed = parse_json(body);
  // Depth is checked first, so nothing else walks a too-deep document.
  if (parsed.too_deep)
    return Error("the update manifest nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  if (!parsed.value || !parsed.value->is_object()) return Error("the update manifest is not a JSON object");
  const Json& manifest = *parsed.value;

  UpdateRelease release;
  auto version = text_field(manifest, "version");
  if (!version) return Error("the `version` field was not set on the updater response");
  release.version = *version;
  release.notes = text_field(manifest, "notes");
  release.pub_date = text_field(manifest, "pub_date");

  const Json* source = &manifest;
  // Once the platform entry is chosen, its missing url or signature is an error; the top-level
  // fields are not tried instead.
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object())
    if (auto entry = platforms->find(kUpdatePlatform); entry != platforms->end() && entry->is_object())
      source = &*entry;
  auto url = text_field(*source, "url");
  if (!url) return Error("the `url` field was not set on the updater response");
  auto signature = text_field(*source, "signature");
  if (!signature) return Error("the `signature` field was not set on the updater response");
  release.url = *url;
  release.signature = *signature;
  return release;
}

Result<bool> is_newer_release(const UpdateRelease& release, std::string_view current) {
  auto offered = parse_semver(release.version);
  if (!offered) return Error("the update's version \"" + release.version + "\" is not a semantic version");
  auto running = parse_semver(current);
  if (!running) return Error("the running version is not a semantic version");
  // For example, "1.2.0-rc.1" offered against a running "1.2.0" is not newer.
  return compare_semver(*offered, *running) > 0;
}

Status check_signed_version(std::string_view trusted_comment, std::string_view offered) {
  bool named = false;
  // Words are split on spaces and tabs. Empty words between repeated separators are skipped
  // because they lack the "version:" prefix. For "timestamp:1 version:0.2.0" with offered "0.2.0",
  // the second word matches.
  for (size_t start = 0; start < trusted_comment.size();) {
    // When find_first_of gives npos, the min turns it into the end of the text.
    const size_t end = std::min(trusted_comment.find_first_of(" \t", start), trusted_comment.size());
    const std::string_view word = trusted_comment.substr(start, end - start);
    start = end + 1;
    if (!word.starts_with(kVersionWord)) continue;
    const std::string_view signed_version = word.substr(kVersionWord.size());
    // Every "version:" word must equal the offered version, so one matching word cannot hide a
    // different one.
    if (signed_version != offered)
      return Error("the update's signature is for version " + std::string(signed_version) +
                   ", not for the offered " + std::string(offered));
    named = true;
  }
  if (!named)
    return Error("the update's signature names no version: its trusted comment must hold \"version:" +
                 std::string(offered) + "\"");
  return {};
}

}  // namespace quorilo
