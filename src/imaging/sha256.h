#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace quorilo {

// A SHA-256 taken over bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> bytes);
  // The digest of every byte given, as 64 lower-case hexadecimal digits;
  // none only when OpenSSL cannot run the digest at all. Call it once.
  std::optional<std::string> hex();

 private:
  evp_md_ctx_st* context_;
  bool ok_;
};

}  // namespace quorilo
