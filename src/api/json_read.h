#pragma once
// Strict reading of the service's JSON: records whose named keys may appear
// once, integers told from fractions, look-ups that never throw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo {

// The text parsed as one JSON value (white space around it allowed, a
// byte-order mark not); none when it is not JSON. Duplicate keys: the last
// one wins.
std::optional<nlohmann::ordered_json> parse_json(std::string_view text);

// The deepest nesting of arrays and objects taken from outside where the
// value is then walked recursively (copied, written out): a value nested far
// deeper would overflow the stack of any such walk.
inline constexpr int kMaxJsonNesting = 64;

// The text parsed as nlohmann's parser reads it, with arrays and objects
// nested at most kMaxJsonNesting deep. The parser does not recurse and keeps
// nothing past the limit, so a hostile depth costs neither stack nor memory.
struct ShallowJson {
  nlohmann::ordered_json value;  // discarded when not JSON or too deep
  bool too_deep = false;
};
ShallowJson parse_shallow_json(std::string_view text);

// As parse_json, but none also when the value is not an object or when one
// of `fields` appears more than once in it.
std::optional<nlohmann::ordered_json> parse_record(std::string_view text,
                                                   const std::vector<std::string_view>& fields);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The value at a JSON pointer (RFC 6901), or null when any step is missing.
const nlohmann::ordered_json* find_pointer(const nlohmann::ordered_json& value,
                                           std::string_view pointer);

// The member `key` of an object, or null (also when `value` is no object).
const nlohmann::ordered_json* find_member(const nlohmann::ordered_json& value, std::string_view key);

// A JSON integer within the signed 64-bit range; none for fractions,
// exponents, integers out of range and every other type.
std::optional<int64_t> as_i64(const nlohmann::ordered_json* value);
// A non-negative JSON integer within the unsigned 64-bit range, as parsed
// ("-0" is none).
std::optional<uint64_t> as_u64(const nlohmann::ordered_json* value);
// A JSON string.
std::optional<std::string> as_text(const nlohmann::ordered_json* value);
// A JSON boolean.
std::optional<bool> as_bool(const nlohmann::ordered_json* value);

}  // namespace quorilo
