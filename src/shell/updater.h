#pragma once
// Self-update: asks the service's manifest for a newer release, downloads
// its package (the program file itself), verifies the minisign signature of
// the downloaded bytes against the configured key, and only then writes it
// beside the program file and renames it over the program. Blocking: runs
// on a worker thread.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/http_client.h"
#include "runtime/result.h"
#include "shell/update_manifest.h"

namespace quorilo {

struct UpdaterSettings {
  std::string endpoint;  // the manifest's address
  std::string pubkey;    // base64 of the minisign public-key file
};

class Updater {
 public:
  Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path program_file);

  // Null when the manifest offers nothing newer (or answers 204); otherwise
  // the release's description for the page: "rid" (the handle that
  // `download_and_install` takes), "currentVersion", "version", "date",
  // "body". Nothing of the manifest is kept but the offered release's fields.
  Result<nlohmann::json> check();
  // Downloads, verifies and installs the release that the last offering
  // `check` described; its signature must name the offered version.
  Status download_and_install(uint64_t rid);

 private:
  UpdaterSettings settings_;
  std::string current_version_;
  std::filesystem::path program_file_;
  HttpClient http_;
  std::mutex mutex_;  // guards the two members below, for one look-up or replacement
  // The release the last offering check described, under the handle
  // `last_rid_`: each offer replaces it, so checks never pile up.
  std::optional<UpdateRelease> offered_;
  uint64_t last_rid_ = 0;
};

// Writes `bytes` to a new file beside `program_file` (same mode bits),
// flushes it and renames it over the program file; nothing is left behind on
// failure.
Status replace_program_file(const std::filesystem::path& program_file, std::string_view bytes);

// The running program's own file. Take it at start: once an update has
// renamed a new file over it, the running image's name reads "… (deleted)".
std::filesystem::path current_program_file();

}  // namespace quorilo
