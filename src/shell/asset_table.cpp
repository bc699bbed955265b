/*
 * Holds the embedded front-end files brotli-compressed under their keys and decompresses one on
 * each lookup. It also keeps policy hashes shared by all pages and per-page ones, which csp_hashes
 * joins. The std::less<> comparator lets string_view keys be looked up without building a string.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <utility>

namespace quorilo {

AssetTable::AssetTable(std::map<std::string, Bytes, std::less<>> entries, std::vector<CspHash> global_hashes,
                       std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes)
    : entries_(std::move(entries)), global_hashes_(std::move(global_hashes)), page_hashes_(std::move(page_hashes)) {}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // Decompressed on every call; an entry that fails to decode answers empty, the same as an absent
  // key.
  return brotli_decompress(found->second);
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, bytes] : entries_) keys.push_back(key);
  return keys;
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view page_key) const {
  // Shared hashes come first and the page's own follow; a key without its own entry gets only the
  // shared ones.
  std::vector<CspHash> hashes = global_hashes_;
  if (auto page = page_hashes_.find(page_key); page != page_hashes_.end())
    hashes.insert(hashes.end(), page->second.begin(), page->second.end());
  return hashes;
}

std::optional<std::string> brotli_decompress(AssetTable::Bytes compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The whole input is given once and the output drained 16 KiB at a time; each round appends what
  // was written, and the loop goes on only while the decoder reports a full buffer.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Any other end, such as input that stops early or an error, discards the partial output.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace quorilo
