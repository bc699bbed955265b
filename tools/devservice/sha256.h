// SHA-256 of received bytes, as the service reports it.
#pragma once

#include <string>
#include <string_view>

namespace quorilo::dev {

// Lower-case hexadecimal digest of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorilo::dev
