#pragma once
// The scan of what the user picked in the file or folder dialog.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

struct ScanResult {
  std::vector<std::string> files;        // photos found, in the order found
  std::vector<std::string> unsupported;  // recognised image files not sent
  uint64_t bytes = 0;                    // the sizes of `files` added up
  std::string source;                    // the pick's name in the job list
  std::optional<std::string> folder;     // the picked folder when exactly one was picked
};

// {"files", "unsupported", "bytes", "source", "folder"} in this order.
void to_json(nlohmann::ordered_json& out, const ScanResult& result);

// Walks the picked folders and sorts every file found. Blocking: run it on
// the blocking pool. Unreadable entries are skipped, never fatal.
Result<ScanResult> scan_photos(const std::vector<std::string>& paths);

}  // namespace quorilo
