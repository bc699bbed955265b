#pragma once
// The session: the tokens that let the program act for the signed-in account.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorilo {

// Unix milliseconds; 128 bits wide, as a stored session may hold any such value.
using SavedAt = unsigned __int128;

struct Session {
  std::string access_token;
  std::string refresh_token;
  SavedAt saved_at = 0;  // when it was stored; 0 before 1970

  bool operator==(const Session&) const = default;
};

// The stored JSON form: {"access_token":…,"refresh_token":…,"saved_at":N}, compact.
std::string session_to_json(const Session& session);

// Reads exactly one such object (white space around it allowed; other keys
// ignored; all three required; saved_at a non-negative integer of up to 128
// bits). Anything else is no session.
std::optional<Session> session_from_json(std::string_view text);

}  // namespace quorilo
