#include "api/json_read.h"

#include <set>

namespace quorilo {

using Json = nlohmann::ordered_json;

namespace {
// The parser passes over a byte-order mark at the start; JSON has none, and
// it is not white space.
bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }
}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  if (starts_with_bom(text)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

ShallowJson parse_shallow_json(std::string_view text) {
  ShallowJson parsed;
  Json::parser_callback_t limit = [&](int depth, Json::parse_event_t, Json&) {
    parsed.too_deep = parsed.too_deep || depth > kMaxJsonNesting;
    return !parsed.too_deep;
  };
  parsed.value = Json::parse(text, limit, /*allow_exceptions=*/false);
  if (parsed.too_deep) parsed.value = Json(Json::value_t::discarded);
  return parsed;
}

std::optional<Json> parse_record(std::string_view text, const std::vector<std::string_view>& fields) {
  if (starts_with_bom(text)) return std::nullopt;
  int depth = 0;
  std::multiset<std::string> seen;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: ++depth; break;
      case Json::parse_event_t::object_end: --depth; break;
      case Json::parse_event_t::key:
        if (depth == 1) seen.insert(parsed.get<std::string>());
        break;
      default: break;
    }
    return true;
  };
  Json value = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  for (std::string_view field : fields)
    if (seen.count(std::string(field)) > 1) return std::nullopt;
  return value;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or the length
// of its maximal invalid prefix as a negative number.
int sequence_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) need = 2, lo = 0xA0;
  else if (b0 >= 0xE1 && b0 <= 0xEC) need = 2;
  else if (b0 == 0xED) need = 2, hi = 0x9F;
  else if (b0 >= 0xEE && b0 <= 0xEF) need = 2;
  else if (b0 == 0xF0) need = 3, lo = 0x90;
  else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) need = 3, hi = 0x8F;
  else return -1;
  for (int i = 1; i <= need; ++i) {
    if (static_cast<size_t>(i) >= s.size()) return -i;
    unsigned char b = byte(i);
    if (b < lo || b > hi) return -i;
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    int n = sequence_length(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, n));
    } else {
      out.append("\xEF\xBF\xBD");
      n = -n;
    }
    bytes.remove_prefix(n);
  }
  return out;
}

const Json* find_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(key));
  return it == value.end() ? nullptr : &*it;
}

const Json* find_pointer(const Json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer.front() != '/') return nullptr;
  const Json* at = &value;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);
    size_t end = pointer.find('/');
    std::string_view raw = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    std::string token;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (at->is_object()) {
      at = find_member(*at, token);
    } else if (at->is_array()) {
      bool digits = !token.empty() && token.size() <= 18 &&
                    token.find_first_not_of("0123456789") == std::string::npos &&
                    (token == "0" || token[0] != '0');
      if (!digits) return nullptr;
      size_t index = std::stoull(token);
      at = index < at->size() ? &(*at)[index] : nullptr;
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
  }
  return at;
}

std::optional<int64_t> as_i64(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    uint64_t u = value->get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

std::optional<uint64_t> as_u64(const Json* value) {
  // The parser reads every integer written without a sign as unsigned, and
  // "-0" as a signed zero, which is not a non-negative integer.
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  return value->get<uint64_t>();
}

std::optional<std::string> as_text(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> as_bool(const Json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace quorilo
