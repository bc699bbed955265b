#pragma once
// The SHA-256 of bytes the tests hold whole, computed by OpenSSL apart from
// the program's own hashing.

#include <cstdint>
#include <span>
#include <string>

namespace quorilo::test {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace quorilo::test
