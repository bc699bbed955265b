#include "queue/scan.h"

#include <sys/stat.h>

#include "platform/dir_walk.h"
#include "platform/path_text.h"
#include "queue/scan_rules.h"

namespace quorilo {

namespace {

// Puts a photo into `files` (adding its size) or a recognised image file
// into `unsupported`; other files are ignored.
void sort_picked_file(ScanResult& result, PhotoKind kind, std::string path, uint64_t size) {
  if (kind == PhotoKind::Sent) {
    result.files.push_back(std::move(path));
    result.bytes += size;
  } else if (kind == PhotoKind::NotSent) {
    result.unsupported.push_back(std::move(path));
  }
}

// `folder` is the folder's bytes.
void scan_folder(ScanResult& result, const std::string& folder) {
  walk_directory(folder, [&](const DirWalkEntry& entry) {
    using Type = DirWalkEntry::Type;
    const bool is_dir = entry.type() == Type::Directory;
    if (!keep_walk_entry(entry.name(), entry.depth(), is_dir, entry.type() == Type::Symlink)) return false;
    if (entry.type() != Type::Regular) return is_dir;
    const PhotoKind kind = photo_kind(entry.name());
    if (kind == PhotoKind::Other) return false;
    // Only the size of a photo is ever used: other files are not looked at.
    uint64_t size = 0;
    if (kind == PhotoKind::Sent) {
      auto st = entry.stat();
      if (!st) return false;
      size = st->size;
    }
    sort_picked_file(result, kind, path_text(entry.path()), size);
    return false;
  });
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ScanResult& result) {
  out = nlohmann::ordered_json::object();
  out["files"] = result.files;
  out["unsupported"] = result.unsupported;
  out["bytes"] = result.bytes;
  out["source"] = result.source;
  out["folder"] = result.folder ? nlohmann::ordered_json(*result.folder) : nullptr;
}

Result<ScanResult> scan_photos(const std::vector<std::string>& paths) {
  ScanResult result;
  bool single_folder = false;
  for (const auto& picked : paths) {
    struct stat st;
    const auto bytes = path_bytes(picked);
    const bool readable = bytes && ::stat(bytes->c_str(), &st) == 0;
    if (readable && S_ISDIR(st.st_mode)) {
      scan_folder(result, *bytes);
      single_folder = paths.size() == 1;
    } else {
      // A picked file is sorted by its text as given; a vanished one counts 0 bytes.
      sort_picked_file(result, photo_kind(picked), picked, readable ? static_cast<uint64_t>(st.st_size) : 0);
    }
  }
  if (single_folder) {
    result.folder = paths.front();
    result.source = file_name_of(paths.front());
  } else {
    result.source = std::to_string(paths.size()) + " picked files";
  }
  return result;
}

}  // namespace quorilo
