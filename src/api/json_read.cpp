#include "api/json_read.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "api/json_key_index.h"

namespace quorilo {

using Json = nlohmann::ordered_json;

namespace {

// Builds the value from the parser's events in time linear in the text.
// nlohmann's own builders do not: an ordered object finds each new key by a
// linear search (n keys cost n²), and the builder with a callback scans the
// enclosing array after every object in it. Here each open object keeps an
// index of its keys once it grows past a few, and arrays and objects are
// made whole when they close. Reading stops at the first level past the
// limit, so a hostile depth costs no more than its text.
class ValueBuilder final : public nlohmann::json_sax<Json> {
 public:
  // With `fields`, the value must be an object; of it only these members are
  // built, and each may appear once.
  explicit ValueBuilder(const std::vector<std::string_view>* fields) : fields_(fields) {}

  ParsedJson take(bool parsed) {
    ParsedJson out;
    out.too_deep = too_deep_;
    if (parsed) out.value = std::move(value_);
    return out;
  }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }  // JSON text has none
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override;
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // An array or object being built. A frame is kept for the next array or
  // object at its level, with the room its vectors grew. Its index reads the
  // frame's own members, so a frame stays where it was made.
  struct Frame {
    bool object = false;
    std::vector<Json> elements;
    JsonMembers members;
    JsonKeyIndex<> index{members};  // once there are many members
    size_t next_member = 0;         // whose value comes next

    void start(bool is_object) {
      object = is_object;
      elements.clear();
      members.clear();
      index.clear();
    }
    // The position of the member `key` names, and whether it is new: a key
    // given again names the member that had it first.
    std::pair<size_t, bool> member(std::string key);
  };
  // Below this many members a key is looked for in the members themselves.
  static constexpr size_t kIndexedFrom = 16;

  bool open(bool object);
  bool close();
  bool scalar(Json value);
  void place(Json value);

  const std::vector<std::string_view>* fields_;
  std::deque<Frame> frames_;  // grows without moving a frame
  size_t built_ = 0;          // frames in use: the arrays and objects being built
  int depth_ = 0;             // open arrays and objects, skipped ones included
  int skipped_from_ = 0;      // the depth of an array or object being skipped, or 0
  bool skip_next_ = false;    // the coming value is a member the record does not keep
  bool too_deep_ = false;
  Json value_;
};

std::pair<size_t, bool> ValueBuilder::Frame::member(std::string key) {
  const bool indexed = members.size() >= kIndexedFrom;
  if (!indexed)
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].first == key) return {i, false};
  members.emplace_back(std::move(key), Json());
  const size_t last = members.size() - 1;
  if (!indexed) {
    if (members.size() == kIndexedFrom)
      for (size_t i = 0; i < members.size(); ++i) index.add(i);
    return {last, true};
  }
  const size_t first = index.add(last);
  if (first != last) members.pop_back();
  return {first, first == last};
}

bool ValueBuilder::key(string_t& name) {
  if (skipped_from_ > 0) return true;
  if (fields_ && depth_ == 1 && std::find(fields_->begin(), fields_->end(), name) == fields_->end()) {
    skip_next_ = true;
    return true;
  }
  Frame& frame = frames_[built_ - 1];
  const auto [position, is_new] = frame.member(std::move(name));
  if (!is_new && fields_ && depth_ == 1) return false;  // a record names each of its fields once
  frame.next_member = position;
  return true;
}

bool ValueBuilder::open(bool object) {
  if (depth_ > kMaxJsonNesting) {
    too_deep_ = true;
    return false;
  }
  ++depth_;
  if (skipped_from_ > 0) return true;
  if (skip_next_) {
    skip_next_ = false;
    skipped_from_ = depth_;
    return true;
  }
  if (fields_ && depth_ == 1 && !object) return false;
  if (built_ == frames_.size()) frames_.emplace_back();
  frames_[built_++].start(object);
  return true;
}

bool ValueBuilder::close() {
  if (skipped_from_ > 0) {
    if (depth_ == skipped_from_) skipped_from_ = 0;
    --depth_;
    return true;
  }
  --depth_;
  Frame& frame = frames_[--built_];
  Json value = frame.object ? Json::object() : Json::array();
  if (frame.object) {
    auto& object = value.get_ref<Json::object_t&>();
    object.reserve(frame.members.size());
    for (auto& [key, member] : frame.members) object.emplace_back(std::move(key), std::move(member));
  } else {
    value.get_ref<Json::array_t&>() = std::move(frame.elements);
  }
  place(std::move(value));
  return true;
}

bool ValueBuilder::scalar(Json value) {
  if (skipped_from_ > 0) return true;
  if (skip_next_) {
    skip_next_ = false;
    return true;
  }
  if (fields_ && depth_ == 0) return false;
  place(std::move(value));
  return true;
}

void ValueBuilder::place(Json value) {
  if (built_ == 0) {
    value_ = std::move(value);
    return;
  }
  Frame& frame = frames_[built_ - 1];
  if (frame.object)
    frame.members[frame.next_member].second = std::move(value);
  else
    frame.elements.push_back(std::move(value));
}

// The parser passes over a byte-order mark at the start; JSON has none, and
// it is not white space.
bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// The parser takes a NUL byte between tokens for the end of the text, as in a
// C string, and never looks at what follows, even when it is given the
// text's length. JSON has no NUL byte anywhere (in a string it is written
// "\u0000"), so a text holding one is not JSON.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

ParsedJson build(std::string_view text, const std::vector<std::string_view>* fields) {
  if (starts_with_bom(text) || holds_nul(text)) return {};
  ValueBuilder builder(fields);
  const bool parsed = Json::sax_parse(text, &builder);
  return builder.take(parsed);
}

}  // namespace

ParsedJson parse_json(std::string_view text) { return build(text, nullptr); }

std::optional<Json> parse_record(std::string_view text, const std::vector<std::string_view>& fields) {
  return build(text, &fields).value;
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
