/*
 * Each file body is Brotli-compressed into a string held by this object, and the table gets byte
 * spans over those strings, the global hashes, and an empty hash list for "/index.html", so this
 * object must outlive every use of table().
 */
#pragma once
// An `AssetTable` made in a test from plain files: each body is compressed
// here, and the table's spans point into this object.

#include <brotli/encode.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/asset_table.h"

namespace quorilo::test {

inline std::string brotli_compress(const std::string& data) {
  // The worst-case bound plus 16 bytes gives the encoder room; size goes in as the capacity and
  // comes back as the written length, and the string is then trimmed to it.
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

class TestAssets {
 public:
  TestAssets(const std::map<std::string, std::string>& files, std::vector<CspHash> global_hashes = {}) {
    std::map<std::string, AssetTable::Bytes, std::less<>> entries;
    for (const auto& [key, body] : files) {
      // A deque leaves earlier strings in place as new ones are added, so the spans taken from
      // them stay valid.
      const std::string& stored = storage_.emplace_back(brotli_compress(body));
      entries.emplace(key, AssetTable::Bytes(reinterpret_cast<const unsigned char*>(stored.data()), stored.size()));
    }
    table_ = std::make_unique<AssetTable>(std::move(entries), std::move(global_hashes),
                                          std::map<std::string, std::vector<CspHash>, std::less<>>{{"/index.html", {}}});
  }
  const AssetTable& table() const { return *table_; }

 private:
  std::deque<std::string> storage_;
  std::unique_ptr<AssetTable> table_;
};

}  // namespace quorilo::test
