#pragma once
// Strict reading of JSON from outside: one pass with a depth limit, records
// whose named keys may appear once, integers told from fractions, look-ups
// that never throw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorilo {

// The deepest nesting of arrays and objects read from outside, the outermost
// value being level 0: a value is walked recursively (copied, written out),
// so one nested far deeper would overflow the stack of such a walk.
inline constexpr int kMaxJsonNesting = 64;

// JSON from outside (service answers, the page's messages, the update
// manifest, the driver's requests) as read.
struct ParsedJson {
  std::optional<nlohmann::ordered_json> value;  // none when not read
  bool too_deep = false;                         // nested past kMaxJsonNesting
};

// The text parsed as one JSON value (white space around it allowed; a
// byte-order mark, or a NUL byte anywhere, not), in one pass whose time and
// memory follow the text's size whatever its shape and its keys (linear,
// but for an object's n keys, which cost about n·log2(n) comparisons):
// reading stops at the first level past kMaxJsonNesting. Duplicate keys:
// the last one's value wins, in the first one's place.
ParsedJson parse_json(std::string_view text);

// As parse_json, but none also when the value is not an object or when one
// of `fields` appears more than once in it; of the object only `fields` are
// kept.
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
