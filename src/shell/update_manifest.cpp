#include "shell/update_manifest.h"

#include "shell/semver.h"

namespace quorilo {

namespace {

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<UpdateRelease> parse_update_manifest(std::string_view body) {
  nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return Error("the update manifest is not a JSON object");

  UpdateRelease release;
  auto version = text_field(manifest, "version");
  if (!version) return Error("the `version` field was not set on the updater response");
  release.version = *version;
  release.notes = text_field(manifest, "notes");
  release.pub_date = text_field(manifest, "pub_date");

  const nlohmann::json* source = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object())
    if (auto entry = platforms->find(kUpdatePlatform); entry != platforms->end() && entry->is_object())
      source = &*entry;
  auto url = text_field(*source, "url");
  if (!url) return Error("the `url` field was not set on the updater response");
  auto signature = text_field(*source, "signature");
  if (!signature) return Error("the `signature` field was not set on the updater response");
  release.url = *url;
  release.signature = *signature;
  release.raw = std::move(manifest);
  return release;
}

Result<bool> is_newer_release(const UpdateRelease& release, std::string_view current) {
  auto offered = parse_semver(release.version);
  if (!offered) return Error("the update's version \"" + release.version + "\" is not a semantic version");
  auto running = parse_semver(current);
  if (!running) return Error("the running version is not a semantic version");
  return compare_semver(*offered, *running) > 0;
}

}  // namespace quorilo
