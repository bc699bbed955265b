#pragma once
// The embedded front end: each file's Brotli-compressed bytes under its
// request key ("/index.html", "/assets/…"), and the content-security hashes
// that its pages allow. Read-only after it is built, so any thread may look
// up; every lookup decompresses into a buffer of its own.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorilo {

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string value;  // "'sha256-…'"
};

class AssetTable {
 public:
  using Bytes = std::span<const unsigned char>;

  AssetTable(std::map<std::string, Bytes, std::less<>> entries, std::vector<CspHash> global_hashes,
             std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes);

  // The decompressed body of a key; none when the key is absent (or its
  // stored bytes are not a whole Brotli stream).
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::string> keys() const;
  // The hashes that apply to every page, then the page's own.
  std::vector<CspHash> csp_hashes(std::string_view page_key) const;

 private:
  std::map<std::string, Bytes, std::less<>> entries_;
  std::vector<CspHash> global_hashes_;
  std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes_;
};

// Brotli decompression of a whole stream; none when the bytes are not one.
std::optional<std::string> brotli_decompress(AssetTable::Bytes compressed);

}  // namespace quorilo
