/*
 * Converts a Session to and from its stored JSON text, carrying saved_at as exact decimal digits
 * because the JSON library holds integers of at most 64 bits. Writing builds the text by hand: the
 * library escapes the tokens and decimal supplies saved_at's digits. Reading first checks the
 * record and its two tokens with the JSON readers. It then parses the same text a second time with
 * a SAX handler that captures the literal digits of the top-level saved_at, and from_decimal turns
 * them back into a 128-bit value.
 */
#include "api/session.h"

#include <nlohmann/json.hpp>

#include "api/json_read.h"

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

// Inserts each digit at the front, least significant first; the do-while gives "0" for zero. For
// 305: "5", then "05", then "305".
std::string decimal(SavedAt value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Empty text or any non-digit gives none, so signs, points and exponents are refused.
std::optional<SavedAt> from_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  SavedAt value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Checked before multiplying so the value never wraps: the largest value that can still take
    // `digit` is (max - digit) / 10.
    if (value > (~SavedAt(0) - digit) / 10) return std::nullopt;  // beyond 128 bits
    value = value * 10 + digit;
  }
  return value;
}

// The digits of the top-level "saved_at" integer as written: the parser keeps
// an integer beyond 64 bits only as an approximate float.
class SavedAtDigits : public nlohmann::json_sax<Json> {
 public:
  const std::optional<std::string>& digits() const { return digits_; }

  bool null() override { return value(std::nullopt); }
  bool boolean(bool) override { return value(std::nullopt); }
  bool number_integer(number_integer_t) override { return value(std::nullopt); }  // has a sign
  // The library reports a non-negative integer that fits in 64 bits here, and to_string gives its
  // exact digits.
  bool number_unsigned(number_unsigned_t n) override { return value(std::to_string(n)); }
  bool number_float(number_float_t, const string_t& text) override {
    // An integer too large for 64 bits arrives here with its source text; only plain digits are
    // kept, so "1.5" or "2e3" gives none.
    const bool integer = text.find_first_not_of("0123456789") == string_t::npos;
    return value(integer ? std::optional<std::string>(text) : std::nullopt);
  }
  bool string(string_t&) override { return value(std::nullopt); }
  bool binary(binary_t&) override { return value(std::nullopt); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Depth 1 is inside the outermost object, so a saved_at key in a nested object never matches;
    // a second top-level saved_at overwrites the first.
    wanted_ = depth_ == 1 && name == "saved_at";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Clearing wanted_ after every value keeps any later value out of digits_ unless its own key was
  // saved_at.
  bool value(std::optional<std::string> digits) {
    if (wanted_) digits_ = std::move(digits);
    wanted_ = false;
    return true;
  }
  bool open() {
    // An object or array as saved_at's value counts as no digits, and the flag is off before its
    // members are read.
    value(std::nullopt);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool wanted_ = false;
  std::optional<std::string> digits_;
};

}  // namespace

std::string session_to_json(const Session& session) {
  auto text = [](const std::string& value) {
    // Compact, with non-ASCII left as is; invalid UTF-8 in a token is replaced instead of
    // throwing.
    return Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  return "{\"access_token\":" + text(session.access_token) + ",\"refresh_token\":" + text(session.refresh_token) +
         ",\"saved_at\":" + decimal(session.saved_at) + "}";
}

std::optional<Session> session_from_json(std::string_view text) {
  auto value = parse_record(text, {"access_token", "refresh_token", "saved_at"});
  if (!value) return std::nullopt;
  auto access = as_text(find_member(*value, "access_token"));
  auto refresh = as_text(find_member(*value, "refresh_token"));
  SavedAtDigits saved_at_digits;
  // A top-level saved_at that is negative, fractional or not a number leaves digits() empty, and
  // the text is then no session.
  if (!access || !refresh || !Json::sax_parse(text, &saved_at_digits) || !saved_at_digits.digits())
    return std::nullopt;
  auto saved_at = from_decimal(*saved_at_digits.digits());
  if (!saved_at) return std::nullopt;
  return Session{*access, *refresh, *saved_at};
}

}  // namespace quorilo
