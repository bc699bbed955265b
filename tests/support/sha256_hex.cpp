/*
 * Hashes bytes with OpenSSL's one-shot SHA256, spelled in lower-case hex.
 */
#include "support/sha256_hex.h"

#include <openssl/sha.h>

namespace quorilo::test {

std::string sha256_hex(std::span<const uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    // High nibble first: each byte gives two digits.
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

}  // namespace quorilo::test
