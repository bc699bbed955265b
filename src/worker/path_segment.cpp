/*
 * Percent-encodes text as one URL path segment, keeping only ASCII letters, digits, "-", "_" and
 * "~".
 */
#include "worker/path_segment.h"

namespace quorilo {

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading each byte as unsigned char keeps bytes above 127 in range for the table. Example: "."
  // becomes "%2E" and the byte 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace quorilo
