#pragma once
// Minisign signatures (Ed25519, or Ed25519 over a BLAKE2b-512 pre-hash),
// as update packages carry them.

#include <array>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quorilo {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> key;
};

// The configured key: base64 of the two-line public-key file, or of its
// second line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key);

// Verifies `data` against a signature given as the base64 of the whole
// ".minisig" file: the key id must be the key's, the signature must hold over
// the data, and the global signature over the signature and the trusted
// comment must hold too. Answers the trusted comment, then known to come from
// the key's holder.
Result<std::string> verify_minisign(std::string_view data, std::string_view base64_signature,
                                    const MinisignPublicKey& key);

}  // namespace quorilo
