/*
 * Wraps an OpenSSL digest context for SHA-256. The digest is fed piece by piece through update and
 * finished once by hex; ok_ records whether the context is still usable.
 */
#include "imaging/sha256.h"

#include <openssl/evp.h>

namespace quorilo {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // ok_ stays false if allocating or initialising the context fails; updates are then ignored and
  // hex yields none.
  ok_ = context_ && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::span<const uint8_t> bytes) {
  if (ok_ && !bytes.empty()) ok_ = EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::optional<std::string> Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || !EVP_DigestFinal_ex(context_, digest, &length)) return std::nullopt;
  // After the digest is finished, a second call to hex returns none.
  ok_ = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace quorilo
