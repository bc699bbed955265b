#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorilo {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits; none only when
// OpenSSL cannot run the digest at all.
std::optional<std::string> sha256_hex(std::span<const uint8_t> bytes);

}  // namespace quorilo
