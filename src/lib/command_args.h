#pragma once
// Reading a command's arguments out of the payload the shell delivers, kind
// by kind, with the rejection texts the front end sees.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.h"

namespace quorilo {

// A call's payload: as a rule a JSON object of camelCase keys; a caller may
// also send raw bytes, which no argument can be read from.
struct RawBytes {
  std::string bytes;
};
using CommandPayload = std::variant<nlohmann::ordered_json, RawBytes>;

enum class ArgKind { Text, OptionalText, Texts, Integer, OptionalInteger, Boolean };

struct ArgSpec {
  const char* key;
  ArgKind kind;
};

using ArgValue = std::variant<std::string, std::optional<std::string>, std::vector<std::string>, int64_t,
                              std::optional<int64_t>, bool>;

// The arguments of one call, read in the order of its command's specs.
class CommandArgs {
 public:
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  const std::optional<std::string>& optional_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  const std::vector<std::string>& texts(std::string_view key) const { return get<std::vector<std::string>>(key); }
  int64_t integer(std::string_view key) const { return get<int64_t>(key); }
  std::optional<int64_t> optional_integer(std::string_view key) const { return get<std::optional<int64_t>>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }

 private:
  friend Result<CommandArgs> read_args(std::string_view, const std::vector<ArgSpec>&, const CommandPayload&);

  template <class T>
  const T& get(std::string_view key) const;

  std::vector<std::pair<std::string, ArgValue>> values_;
};

// Reads every argument of `specs` in order. The first that fails ends the
// reading with "invalid args `{key}` for command `{command}`: {reason}".
Result<CommandArgs> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                              const CommandPayload& payload);

}  // namespace quorilo
