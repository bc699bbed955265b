/*
 * Turns a command payload into typed arguments. read_args walks the command's specs in order and
 * calls read_one for each. read_one finds the key in the JSON object and dispatches on the kind to
 * a reader, which returns the value or a rejection that mismatch builds from describe. A raw-bytes
 * payload, a missing required key or a wrong type stops reading at the first failing spec. The
 * filled CommandArgs then answers typed lookups by key through get, instantiated here for the six
 * ArgValue types.
 */
#include "lib/command_args.h"

#include <limits>
#include <stdexcept>

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

// What a JSON value is, in the words of a rejection.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // Dumping with the replace handler puts U+FFFD where a string holds invalid UTF-8 instead of
      // throwing, so a rejection can always be built; the string abc gives string "abc".
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "an unreadable value";
  }
}

Error mismatch(const Json& value, std::string_view expected) {
  return Error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return mismatch(value, "a string");
  return value.get<std::string>();
}

Result<std::vector<std::string>> read_texts(const Json& value) {
  if (!value.is_array()) return mismatch(value, "a sequence of strings");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_text(element);
    if (!text) return text.error();
    texts.push_back(std::move(*text));
  }
  return texts;
}

// A JSON integer within the signed 64-bit range; a fraction or an exponent
// makes a number a float for the JSON reader, and so not an integer here.
Result<int64_t> read_integer(const Json& value) {
  // The JSON library counts unsigned values as integers too, so the signed case must exclude them;
  // a literal such as -5 is stored signed and returns here.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    // A non-negative literal may arrive as unsigned: 42 passes, while 9223372036854775808, one
    // past the limit, is rejected as an invalid value rather than a type mismatch.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    return Error("invalid value: integer `" + value.dump() + "`, expected i64");
  }
  // Floats, strings and everything else fall through; 1.5 gives "invalid type: floating point
  // `1.5`, expected i64".
  return mismatch(value, "i64");
}

Result<bool> read_boolean(const Json& value) {
  if (!value.is_boolean()) return mismatch(value, "a boolean");
  return value.get<bool>();
}

bool is_optional(ArgKind kind) { return kind == ArgKind::OptionalText || kind == ArgKind::OptionalInteger; }

// The value of one argument, or the reason it cannot be read.
Result<ArgValue> read_one(std::string_view command, const ArgSpec& spec, const CommandPayload& payload) {
  // This check comes before the optional test, so a bytes payload fails even specs whose kind is
  // optional.
  if (std::holds_alternative<RawBytes>(payload))
    return Error("command " + std::string(command) + " expected a value for key " + spec.key +
                 " but the IPC call used a bytes payload");
  const Json& object = std::get<Json>(payload);
  const Json* value = nullptr;
  // A JSON payload that is not an object behaves as if every key were absent.
  if (object.is_object())
    if (auto it = object.find(spec.key); it != object.end()) value = &*it;

  // For optional kinds an absent key and an explicit null both give an empty optional; for
  // required kinds a null goes on to the reader and is rejected as null.
  if (is_optional(spec.kind) && (!value || value->is_null())) {
    if (spec.kind == ArgKind::OptionalText) return ArgValue(std::optional<std::string>());
    return ArgValue(std::optional<int64_t>());
  }
  if (!value) return Error("command " + std::string(command) + " missing required key " + spec.key);

  // Lifts a typed Result into ArgValue and passes an error through unchanged.
  auto wrap = [](auto result) -> Result<ArgValue> {
    if (!result) return result.error();
    return ArgValue(std::move(*result));
  };
  switch (spec.kind) {
    case ArgKind::Text: return wrap(read_text(*value));
    case ArgKind::OptionalText: {
      auto text = read_text(*value);
      if (!text) return text.error();
      return ArgValue(std::optional<std::string>(std::move(*text)));
    }
    case ArgKind::Texts: return wrap(read_texts(*value));
    case ArgKind::Integer: return wrap(read_integer(*value));
    case ArgKind::OptionalInteger: {
      auto number = read_integer(*value);
      if (!number) return number.error();
      return ArgValue(std::optional<int64_t>(*number));
    }
    case ArgKind::Boolean: return wrap(read_boolean(*value));
  }
  // Reached only when the kind holds a value outside the enum, since every enumerator returns
  // above.
  throw std::logic_error("unknown argument kind");
}

}  // namespace

template <class T>
const T& CommandArgs::get(std::string_view key) const {
  // Linear search in spec order. A key that holds another type makes std::get throw
  // std::bad_variant_access.
  for (const auto& [name, value] : values_)
    if (name == key) return std::get<T>(value);
  throw std::logic_error("argument " + std::string(key) + " is not one of the command's");
}

// Explicit instantiations, one per ArgValue alternative, because the template body lives only in
// this file while the header's accessors call it.
template const std::string& CommandArgs::get(std::string_view) const;
template const std::optional<std::string>& CommandArgs::get(std::string_view) const;
template const std::vector<std::string>& CommandArgs::get(std::string_view) const;
template const int64_t& CommandArgs::get(std::string_view) const;
template const std::optional<int64_t>& CommandArgs::get(std::string_view) const;
template const bool& CommandArgs::get(std::string_view) const;

Result<CommandArgs> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                              const CommandPayload& payload) {
  CommandArgs args;
  for (const auto& spec : specs) {
    auto value = read_one(command, spec, payload);
    // The key and command prefix the reader's text, e.g. "invalid args `jobId` for command
    // `cancel_job`: command cancel_job missing required key jobId".
    if (!value)
      return Error("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
                   "`: " + value.error().message());
    // Values are stored in spec order, which is the order get searches.
    args.values_.emplace_back(spec.key, std::move(*value));
  }
  return args;
}

}  // namespace quorilo
