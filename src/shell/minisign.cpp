/*
 * Parses a minisign public key and checks a minisign signature file with libsodium. Both entry
 * points decode base64 twice: once for the whole file, then for a line inside it, and fixed
 * offsets then split out the algorithm, key id and key or signature. verify_minisign checks the
 * key id, then the signature over the data, then the global signature over the signature and
 * trusted comment, and only then returns the comment.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quorilo {

namespace {

// Trailing newlines, CRs and spaces are trimmed, then padded base64 is tried before unpadded;
// `out` is sized to the text's length, which always covers the decoded bytes.
std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::string out(text.size(), '\0');
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, variant) == 0) {
      out.resize(length);
      return out;
    }
  }
  return std::nullopt;
}

// Splits on LF and drops one trailing CR per line; a final newline adds no empty entry, but blank
// lines in between stay, so indexes keep their meaning.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key) {
  if (sodium_init() < 0) return Error("the signature library could not start");
  auto decoded = base64_decode(base64_key);
  if (!decoded) return Error("the update key is not valid base64");
  std::string key_line = *decoded;
  // A decoded two-line file holds the key on its second line; a single line is taken as the key
  // itself.
  if (auto file = lines(*decoded); file.size() >= 2) key_line = file[1];
  auto raw = base64_decode(key_line);
  // 42 bytes: 2 algorithm bytes, 8 bytes of key id and 32 bytes of key, as the copies below take
  // them.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return Error("the update key is not a minisign public key");
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<std::string> verify_minisign(std::string_view data, std::string_view base64_signature, const MinisignPublicKey& key) {
  if (sodium_init() < 0) return Error("the signature library could not start");
  const Error unreadable("the update's signature could not be read");
  auto file = base64_decode(base64_signature);
  if (!file) return unreadable;
  const std::vector<std::string> parts = lines(*file);
  // parts[0] is never checked; parts[1] holds the signature, parts[2] the trusted comment, and
  // parts[3] the global signature.
  if (parts.size() < 4 || parts[2].rfind(kTrustedPrefix, 0) != 0) return unreadable;
  auto signature = base64_decode(parts[1]);
  auto global = base64_decode(parts[3]);
  // 74 bytes: 2 algorithm bytes, 8 bytes of key id and the 64-byte Ed25519 signature.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES) return unreadable;

  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return unreadable;
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const unsigned char*>(signature->data() + 2)))
    return Error("the update was signed with another key");

  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);
  int verified;
  // ED signs a 64-byte BLAKE2b digest of the data rather than the data itself.
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    verified = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                           key.key.data());
  }
  if (verified != 0) return Error("the update's signature does not match its contents");

  std::string comment = parts[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 raw signature bytes followed by the comment with its prefix
  // stripped.
  const std::string trusted = signature->substr(10, 64) + comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(trusted.data()), trusted.size(),
                                  key.key.data()) != 0)
    return Error("the update's signature comment was altered");
  return comment;
}

}  // namespace quorilo
