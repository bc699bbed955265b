/*
 * Reads driver requests from single text lines and writes answers and events back as single JSON
 * lines. answer and event build an ordered object and pass it to write. write serializes the
 * object, appends a newline and emits it under the mutex, so lines from concurrent callers stay
 * whole.
 */
#include "json_lines.h"

#include "api/json_read.h"

namespace quorilo::driver {

void LineWriter::answer(const Json& id, const Result<Json>& answer) {
  Json line;
  line["id"] = id;
  line["ok"] = answer.ok();
  if (answer.ok())
    line["value"] = *answer;
  else
    line["error"] = answer.error().message();
  write(line);
}

void LineWriter::event(const std::string& name, const Json& payload) {
  write(Json{{"event", name}, {"payload", payload}});
}

void LineWriter::write(const Json& line) {
  // Texts from the file system need not be UTF-8; they must not break the line.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

ParsedLine parse_request(const std::string& line) {
  ParsedJson parsed = parse_json(line);
  // A too-deep line returns a null id even when "id" was present, because the parse gave up before
  // reading it.
  if (parsed.too_deep)
    return {nullptr, Error("a request nests deeper than " + std::to_string(kMaxJsonNesting) + " levels")};
  if (!parsed.value || !parsed.value->is_object()) return {nullptr, Error("a request is one JSON object per line")};
  Json& object = *parsed.value;
  // The id is read before "cmd" is checked, so an error about "cmd" can still be answered under
  // the caller's id.
  Json id = object.contains("id") ? object["id"] : Json(nullptr);
  auto cmd = object.find("cmd");
  if (cmd == object.end() || !cmd->is_string()) return {id, Error("a request needs \"cmd\", a string")};
  // A missing "args" becomes an empty object, so handlers always receive an object.
  Json args = object.contains("args") ? object["args"] : Json::object();
  return {id, Request{id, cmd->get<std::string>(), std::move(args)}};
}

}  // namespace quorilo::driver
