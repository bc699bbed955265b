#pragma once
// Real photo files for the end-to-end tests.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorilo::test {

// A baseline JPEG of width × height pixels whose content depends on `seed`.
void write_jpeg(const std::filesystem::path& path, int width, int height, uint32_t seed);

// Lower-case hex SHA-256 of a file's bytes.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace quorilo::test
