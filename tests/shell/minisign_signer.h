/*
 * Produces minisign-format test data with libsodium: the constructor makes an Ed25519 key pair and
 * a random 8-byte key id, public_key() wraps the id and key in the two-line key file, and sign()
 * writes the four-line signature file. Both files come out base64-encoded once more as a whole,
 * the form the verifier takes, and unbase64 reverses that so tests can alter a file before
 * encoding it again.
 */
#pragma once
// A minisign key pair made in the test, signing as the minisign tool does.

#include <sodium.h>

#include <array>
#include <string>

namespace quorilo::test {

inline std::string base64(const std::string& bytes) {
  // The encoded length counts a terminating zero, so 3 input bytes give room for 5 characters and
  // the resize below keeps 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

class MinisignSigner {
 public:
  MinisignSigner() {
    // libsodium must be initialised before any key or random call.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The configured form: base64 of the two-line public-key file.
  std::string public_key() const {
    // 42 raw bytes: the two-letter algorithm tag, the 8-byte id and the 32-byte public key.
    const std::string raw = "Ed" + bytes(key_id_) + bytes(public_key_);
    return base64("untrusted comment: minisign public key: 0123456789ABCDEF\n" + base64(raw) + "\n");
  }

  // The base64 of a whole ".minisig" file over `data`; `prehashed` signs the
  // BLAKE2b-512 digest ("ED"), as current minisign does.
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:quorilo-uploader") const {
    std::string message = data;
    if (prehashed) {
      // Prehashing signs the 64-byte unkeyed BLAKE2b digest in place of the data itself.
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    const std::string signature = detached(message);
    // The global signature covers the first signature followed by the trusted comment, so editing
    // the comment breaks only this one.
    const std::string global = detached(signature + trusted_comment);
    // The tag tells the verifier whether to hash the data first.
    const std::string line = (prehashed ? "ED" : "Ed") + bytes(key_id_) + signature;
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) +
                  "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n");
  }

 private:
  template <size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::string detached(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_.data());
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

// The base64 text decoded (for tampering with a signature file).
inline std::string unbase64(const std::string& text) {
  // Decoded data is never longer than its base64 text, so this buffer is large enough, and the
  // string is then cut to the decoded length.
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

}  // namespace quorilo::test
