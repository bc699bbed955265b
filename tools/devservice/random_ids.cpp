/*
 * Turns bytes from OpenSSL's RAND_bytes into text identifiers: a version-4 UUID, a URL-safe token
 * and a hyphenated typing code. Each call draws fresh bytes through random_bytes, which throws
 * std::runtime_error when the generator fails.
 */
#include "random_ids.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace quorilo::dev {
namespace {

std::vector<unsigned char> random_bytes(int count) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
  if (RAND_bytes(bytes.data(), count) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

}  // namespace

std::string random_uuid() {
  auto b = random_bytes(16);
  // Forces the version nibble to 4 and the variant bits to 10, so 122 of the 128 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string random_token(int bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  // The low six bits of each byte pick one of 64 characters, so n bytes give n characters.
  for (unsigned char byte : random_bytes(bytes)) text += kAlphabet[byte & 63];
  return text;
}

std::string random_user_code() {
  // No vowels and no look-alike characters, as device-code sites do.
  static constexpr char kAlphabet[] = "BCDFGHJKLMNPQRSTVWXZ";
  std::string text;
  for (unsigned char byte : random_bytes(8)) {
    if (text.size() == 4) text += '-';
    text += kAlphabet[byte % 20];
  }
  return text;
}

}  // namespace quorilo::dev
