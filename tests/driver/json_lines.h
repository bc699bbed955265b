#pragma once
// The driver's wire: one JSON object per line in both directions.

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_router.h"
#include "runtime/result.h"

namespace quorilo::driver {

using Json = nlohmann::ordered_json;

// Writes whole lines to one stream; answers and events come from several
// threads and never interleave within a line.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}

  void answer(const Json& id, const Result<Json>& answer);
  void event(const std::string& name, const Json& payload);

 private:
  void write(const Json& line);

  std::mutex mutex_;
  std::FILE* out_;
};

// One request line: {"id": N, "cmd": NAME, "args": {...}}. "args" may be
// left out for commands without arguments.
struct Request {
  Json id;
  std::string cmd;
  Json args;
};

// The request of a line, or why it is not one (with the id when one was readable).
struct ParsedLine {
  Json id;
  Result<Request> request;
};
ParsedLine parse_request(const std::string& line);

}  // namespace quorilo::driver
