// Arbitrary text as a link handed to the program (a launch argument): the
// parser must never accept a value outside its rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/deep_link.h"

namespace {

bool only(const std::string& value, bool (*allowed)(unsigned char)) {
  for (char c : value)
    if (!allowed(static_cast<unsigned char>(c))) return false;
  return true;
}

bool ticket_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

bool event_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  auto request = quorilo::parse_deep_link(url);
  if (!request) return 0;
  if (const auto& ticket = request->sign_in_ticket) {
    if (ticket->size() < 30 || ticket->size() > 100 || !only(*ticket, ticket_char)) std::abort();
  }
  if (const auto& event = request->event_id) {
    if (event->size() != 36 || !only(*event, event_char)) std::abort();
  }
  return 0;
}
