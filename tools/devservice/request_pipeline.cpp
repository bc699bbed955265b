// Every request under "/api/v1" goes the same way: read the body (bounded),
// find its route, check the bearer token, let the handler answer unless a
// scripted answer takes its place, record it, then deliver the answer with
// any scripted wait, delay, cut or dropped connection.
#include <algorithm>
#include <regex>
#include <strings.h>

#include "service_state.h"
#include "sha256.h"

namespace quorilo::dev {
namespace {

constexpr std::string_view kApiRoot = "/api/v1";
constexpr std::size_t kLargestPlainBody = 1024 * 1024;

// One row of the API table: method, a pattern that must match the whole path after /api/v1,
// whether a bearer token is needed, and the handler; capture groups become Incoming::ids in order.
struct Route {
  const char* method;
  std::regex pattern;
  bool authorised;
  Answer (*handler)(DevService::State&, Incoming&);
};

// Built once on first use. handle takes the first row whose pattern and method both match, so row
// order decides between overlapping patterns.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"POST", std::regex("/auth/device/start"), false, device_start},
      {"POST", std::regex("/auth/device/token"), false, device_token},
      {"POST", std::regex("/auth/device/handoff/peek"), false, ticket_peek},
      {"POST", std::regex("/auth/device/redeem"), false, ticket_redeem},
      {"POST", std::regex("/auth/refresh"), false, token_refresh},
      {"POST", std::regex("/auth/logout"), true, logout},
      {"GET", std::regex("/auth/me"), true, me},
      {"GET", std::regex("/auth/me/storage"), true, my_storage},
      {"GET", std::regex("/uploader/events"), true, list_events},
      {"POST", std::regex("/events/([^/]+)/sub-events"), true, create_sub_event},
      {"POST", std::regex("/uploader/face-consent"), true, face_consent},
      {"POST", std::regex("/events/([^/]+)/photos/upload"), true, upload_photo},
      {"POST", std::regex("/events/([^/]+)/photos/([^/]+)/original"), true, upload_original},
      {"POST", std::regex("/uploader/finished"), true, finished_report},
  };
  return table;
}

// The target is the path as sent, escapes included; everything from the first '?' is dropped:
// "/api/v1/auth/me?x=1" gives "/api/v1/auth/me".
std::string raw_path(const httplib::Request& req) { return req.target.substr(0, req.target.find('?')); }

// Reads the body into `in`; an answer when it cannot be read.
std::optional<Answer> read_body(Incoming& in, const httplib::ContentReader& reader,
                                httplib::Response& res) {
  bool too_large = false;
  bool read = false;
  // Each part header opens a new FormPart and the data chunks after it append to the last one;
  // data before any header makes the read fail.
  if (in.http.is_multipart_form_data()) {
    in.multipart = true;
    read = reader(
        [&](const httplib::MultipartFormData& header) {
          in.parts.push_back({header.name, header.filename, header.content_type, {}, {}});
          return true;
        },
        [&](const char* data, std::size_t size) {
          if (in.parts.empty()) return false;
          in.parts.back().content.append(data, size);
          return true;
        });
  } else {
    read = reader([&](const char* data, std::size_t size) {
      // A plain body may grow to exactly 1 MiB; the chunk that would pass it is not kept and
      // returning false stops the reader, so a body of 1 MiB plus one byte ends as 413.
      too_large = in.body.size() + size > kLargestPlainBody;
      if (!too_large) in.body.append(data, size);
      return !too_large;
    });
  }
  if (read) {
    // Digests are taken once the whole form has arrived, and only for file parts.
    for (auto& part : in.parts) {
      if (part.is_file()) part.sha256 = sha256_hex(part.content);
    }
    return std::nullopt;
  }
  // 413 when our limit tripped or res already carries 413 from the server while reading; any other
  // failure is 400.
  if (too_large || res.status == 413) return Answer::detail(413, "Request body too large");
  return Answer::detail(400, in.multipart ? "The form could not be read" : "The body could not be read");
}

std::optional<std::string> bearer_token(const httplib::Request& req) {
  std::string value = req.get_header_value("Authorization");
  // Needs the scheme "Bearer " in any letter case followed by at least one character; "Bearer "
  // alone or another scheme gives none.
  if (value.size() <= 7 || strncasecmp(value.c_str(), "Bearer ", 7) != 0) return std::nullopt;
  return value.substr(7);
}

// Fills in the account of the bearer token; an answer when there is none.
std::optional<Answer> authorise(DevService::State& state, Incoming& in) {
  auto token = bearer_token(in.http);
  // A missing header and an unknown token answer with different sentences; a token whose account
  // is gone counts as expired.
  if (!token) return Answer::detail(401, "Not authenticated");
  std::lock_guard lock(state.mutex);
  auto found = state.access_tokens.find(*token);
  if (found == state.access_tokens.end() || !state.accounts.contains(found->second)) {
    return Answer::detail(401, "Token expired");
  }
  in.account_id = found->second;
  in.access_token = *token;
  return std::nullopt;
}

// A path some row matches but never with this method gives 405, a path no row matches 404. Ids are
// decoded only once the method matched, and authorisation runs before the handler, so handlers of
// authorised routes can rely on account_id.
Answer handle(DevService::State& state, Incoming& in) {
  bool path_known = false;
  for (const auto& route : routes()) {
    std::smatch match;
    if (!std::regex_match(in.api_path, match, route.pattern)) continue;
    path_known = true;
    if (in.http.method != route.method) continue;
    for (std::size_t i = 1; i < match.size(); ++i) {
      in.ids.push_back(httplib::detail::decode_url(match[i].str(), false));
    }
    if (route.authorised) {
      if (auto refused = authorise(state, in)) return *refused;
    }
    return route.handler(state, in);
  }
  return path_known ? Answer::detail(405, "Method Not Allowed") : Answer::detail(404, "Not Found");
}

// Splits on every '/', keeping empty segments: "/a/b" gives "", "a", "b" and "a//" gives "a", "",
// "".
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    segments.push_back(path.substr(start, end - start));
    if (end == std::string_view::npos) return segments;
    start = end + 1;
  }
}

// A script's path matches segment by segment; a segment "*" stands for any
// one non-empty segment, so a test can script an address whose id it does
// not know yet.
bool script_path_matches(std::string_view pattern, std::string_view path) {
  auto wanted = path_segments(pattern);
  auto got = path_segments(path);
  return std::equal(wanted.begin(), wanted.end(), got.begin(), got.end(),
                    [](std::string_view w, std::string_view g) { return w == g || (w == "*" && !g.empty()); });
}

// Scripts are one-shot and tried in queue order: the first whose method and path fit is removed,
// so two scripts for one path answer two successive requests.
std::optional<ScriptedAnswer> take_script(DevService::State& state, const Incoming& in) {
  std::lock_guard lock(state.mutex);
  for (auto it = state.scripts.begin(); it != state.scripts.end(); ++it) {
    if (it->method == in.http.method && script_path_matches(it->api_path, in.api_path)) {
      ScriptedAnswer answer = std::move(it->answer);
      state.scripts.erase(it);
      return answer;
    }
  }
  return std::nullopt;
}

// Text parts keep their content, but a file part keeps only name, file name, type, size and
// digest, never its bytes.
RequestRecord record_of(const Incoming& in, int status) {
  RequestRecord record;
  record.method = in.http.method;
  record.path = std::string(kApiRoot) + in.api_path;
  for (const auto& [name, value] : in.http.headers) record.headers.emplace_back(name, value);
  record.body = in.body;
  for (const auto& part : in.parts) {
    if (part.is_file()) {
      record.files.push_back(
          {part.name, part.file_name, part.content_type, part.content.size(), part.sha256});
    } else {
      record.fields.emplace_back(part.name, part.content);
    }
  }
  record.status = status;
  return record;
}

ScriptedAnswer reply_of(Answer answer) {
  ScriptedAnswer reply;
  reply.status = answer.status;
  reply.body = std::move(answer.body);
  reply.content_type = std::move(answer.content_type);
  return reply;
}

void deliver(DevService::State& state, const httplib::Request& req, httplib::Response& res,
             const ScriptedAnswer& reply) {
  res.status = reply.status;
  // Order of effects: wait for the awaited requests, then the delay, then a drop. pause and
  // wait_for return false when the service stops, and the connection is then dropped instead of
  // answered.
  if (reply.after && !state.wait_for(*reply.after)) {
    drop_connection(req);
    return;
  }
  if (reply.delay.count() > 0 && !state.pause(reply.delay)) {
    drop_connection(req);
    return;
  }
  if (reply.drop) {
    drop_connection(req);
    return;
  }
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  bool shaped = reply.cut_body_after.has_value() || reply.stall.count() > 0;
  if (!shaped) {
    if (!reply.body.empty() || !reply.content_type.empty()) res.set_content(reply.body, reply.content_type);
    return;
  }
  // The provider can run after this function returns, so it owns a shared copy of the body;
  // Content-Length still announces the full size.
  auto body = std::make_shared<std::string>(reply.body);
  std::size_t end = std::min(reply.cut_body_after.value_or(body->size()), body->size());
  // With a stall the sent bytes go in two writes around a pause at their middle: a 100-byte body
  // cut after 60 sends bytes 0-29, stalls, sends 30-59, then fails so the connection closes 40
  // bytes short.
  std::size_t half = reply.stall.count() > 0 ? end / 2 : end;
  auto stall = reply.stall;
  res.set_content_provider(
      body->size(), reply.content_type,
      [&state, body, end, half, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < half) return sink.write(body->data() + offset, half - offset);
        if (offset < end) {
          if (offset == half && stall.count() > 0 && !state.pause(stall)) return false;
          return sink.write(body->data() + offset, end - offset);
        }
        return false;  // cut short: the connection closes mid-body
      });
}

void serve(DevService::State& state, const httplib::Request& req, httplib::Response& res,
           const httplib::ContentReader* reader) {
  // Routes match the path as sent, so that an escaped "/" inside an id stays
  // inside its segment; the ids are unescaped once matched.
  std::string path = raw_path(req);
  if (path.starts_with(kApiRoot)) path.erase(0, kApiRoot.size());
  Incoming in{req, path, {}, {}, false, {}, {}, {}};
  std::optional<Answer> unreadable;
  if (reader) unreadable = read_body(in, *reader, res);
  // The rest of an unread body must not be taken for a next request: the
  // client closes the connection after this answer.
  if (unreadable) res.set_header("Connection", "close");

  // The script is taken before the handler runs. A script without process replaces the handler,
  // whose state changes then never happen; with process the handler runs for its effects but the
  // scripted reply is still sent. An unreadable body stands in for the handler's answer.
  auto scripted = take_script(state, in);
  ScriptedAnswer reply;
  if (scripted && !scripted->process) {
    reply = std::move(*scripted);
  } else {
    Answer answer = unreadable ? *unreadable : handle(state, in);
    reply = scripted ? std::move(*scripted) : reply_of(std::move(answer));
  }

  // A dropped reply is recorded with status 0. The record is stored before deliver, so the request
  // is already in state.requests while a scripted wait or delay holds its answer.
  RequestRecord record = record_of(in, reply.drop ? 0 : reply.status);
  log_request(state, record);
  {
    std::lock_guard lock(state.mutex);
    state.requests.push_back(std::move(record));
  }
  deliver(state, req, res, reply);
}

}  // namespace

void install_routes(DevService::State& state, httplib::Server& server) {
  const std::string api = std::string(kApiRoot) + "/.*";
  // GET has no content reader, so its body is never read; the other four methods read theirs.
  // Every path under /api/v1/ reaches serve, which answers unknown ones with 404 or 405 itself.
  server.Get(api, [&state](const httplib::Request& req, httplib::Response& res) {
    serve(state, req, res, nullptr);
  });
  server.Post(api, [&state](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) { serve(state, req, res, &reader); });
  auto other = [&state](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { serve(state, req, res, &reader); };
  server.Put(api, other);
  server.Patch(api, other);
  server.Delete(api, other);
}

}  // namespace quorilo::dev
