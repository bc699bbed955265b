// Outside the API: the page where a person confirms a device code (the demo's
// stand-in for the web site), and the /__dev/ controls that let scripts and
// end-to-end tests steer the service the way DevService's functions do.
// The service listens on 127.0.0.1 only; these controls have no login.
#include "random_ids.h"
#include "service_state.h"

namespace quorilo::dev {
namespace {

// Escapes the five HTML-significant characters one at a time, so a code from the query string or
// an account email can sit inside element text and a double-quoted attribute; a<"b" becomes
// a&lt;&quot;b&quot;.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// title and inner are inserted as given, so callers must escape any outside text before passing it
// in.
std::string page(std::string_view title, std::string_view inner) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title><style>body{font-family:sans-serif;max-width:28rem;margin:4rem auto;}"
         "code{font-size:1.6rem;letter-spacing:.15em}button{font-size:1rem;margin-right:.5rem}"
         "</style></head><body>" +
         std::string(inner) + "</body></html>";
}

// With error_handler_t::replace, text holding invalid UTF-8 is sent with replacement characters
// instead of dump throwing inside a handler.
void answer_json(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

// A control's body: a JSON object, or nothing at all.
std::optional<nlohmann::json> control_body(const httplib::Request& req) {
  // A body of only spaces, tabs and line breaks, or an empty one, counts as an empty object, so
  // option-less controls such as a bare POST to /__dev/revoke need no body.
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  // Parsing without exceptions gives a discarded value on bad JSON; that, and any non-object such
  // as an array or number, gives nullopt, which callers answer with 400.
  auto value = nlohmann::json::parse(req.body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A missing or non-text key becomes the empty string, which the settle and ticket helpers read as
// every pending code and as the primary account.
std::string text_or_empty(const nlohmann::json& body, const char* key) {
  return text_member(body, key).value_or("");
}

// Only JSON integers count; 5.0 or "5" are treated as absent, so the caller's default applies.
std::optional<std::int64_t> integer_member(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// A non-boolean value falls back to otherwise, just as a missing key does.
bool flag_member(const nlohmann::json& body, const char* key, bool otherwise) {
  auto found = body.find(key);
  return found != body.end() && found->is_boolean() ? found->get<bool>() : otherwise;
}

// {"method","path","status","body" (text, or JSON sent as its text),
//  "content_type","delay_ms","drop","cut_body_after","stall_ms","process","times"}
std::optional<std::tuple<std::string, std::string, ScriptedAnswer, int>> read_script(
    const nlohmann::json& body) {
  // method and path must both be text; every other key is optional and keeps the ScriptedAnswer
  // default when absent.
  auto method = text_member(body, "method");
  auto path = text_member(body, "path");
  if (!method || !path) return std::nullopt;
  ScriptedAnswer answer;
  answer.status = static_cast<int>(integer_member(body, "status").value_or(200));
  // A string body is sent verbatim; any other JSON value is sent as its compact text, so
  // {"body":{"a":1}} sends {"a":1}.
  if (auto text = body.find("body"); text != body.end()) {
    answer.body = text->is_string() ? text->get<std::string>()
                                    : text->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (auto type = text_member(body, "content_type")) answer.content_type = *type;
  answer.delay = std::chrono::milliseconds(integer_member(body, "delay_ms").value_or(0));
  answer.stall = std::chrono::milliseconds(integer_member(body, "stall_ms").value_or(0));
  answer.drop = flag_member(body, "drop", false);
  answer.process = flag_member(body, "process", false);
  // Negative values are ignored, which leaves the whole body to be sent; cast to size_t they would
  // become huge.
  if (auto cut = integer_member(body, "cut_body_after"); cut && *cut >= 0) {
    answer.cut_body_after = static_cast<std::size_t>(*cut);
  }
  // A missing times means one answer. Values are clamped to 0..1000, so 5000 queues 1000 copies
  // and -3 queues none. The reply reports the clamped count.
  int times = static_cast<int>(std::clamp<std::int64_t>(integer_member(body, "times").value_or(1), 0, 1000));
  return std::make_tuple(*method, *path, std::move(answer), times);
}

}  // namespace

void install_dev_controls(DevService::State& state, httplib::Server& server) {
  // Shared by approve and decline. settle_device_codes_locked returns -1 only for an unknown
  // account, which becomes 404. Any other result, including 0 when nothing was pending, is
  // reported as the settled count.
  auto settle = [&state](const httplib::Request& req, httplib::Response& res, DeviceCode::Stage stage) {
    auto body = control_body(req);
    if (!body) return answer_json(res, 400, {{"detail", "Send a JSON object"}});
    std::lock_guard lock(state.mutex);
    int settled = state.settle_device_codes_locked(text_or_empty(*body, "user_code"), stage,
                                                   text_or_empty(*body, "account_id"));
    if (settled < 0) return answer_json(res, 404, {{"detail", "Unknown account"}});
    answer_json(res, 200, {{"settled", settled}});
  };
  server.Post("/__dev/approve", [settle](const httplib::Request& req, httplib::Response& res) {
    settle(req, res, DeviceCode::Stage::Approved);
  });
  server.Post("/__dev/decline", [settle](const httplib::Request& req, httplib::Response& res) {
    settle(req, res, DeviceCode::Stage::Declined);
  });

  // The page always names the primary account, because the form posts no account and the POST
  // handler settles codes for the primary.
  server.Get("/device", [&state](const httplib::Request& req, httplib::Response& res) {
    std::string code = req.get_param_value("code");
    std::string account;
    {
      std::lock_guard lock(state.mutex);
      account = state.primary().account.email;
    }
    std::string inner =
        "<h1>Connect Quorilo Uploader</h1><p>Signed in as " + html_escape(account) +
        ".</p><p>Check that the app shows this code:</p><p><code>" + html_escape(code) +
        "</code></p><form method=\"post\" action=\"/device\"><input type=\"hidden\" name=\"code\" value=\"" +
        html_escape(code) +
        "\"><button name=\"decision\" value=\"approve\">Approve</button>"
        "<button name=\"decision\" value=\"decline\">Decline</button></form>";
    res.set_content(page("Connect Quorilo Uploader", inner), "text/html; charset=utf-8");
  });
  server.Post("/device", [&state](const httplib::Request& req, httplib::Response& res) {
    std::string code = req.get_param_value("code");
    // Any decision other than "approve", including a missing one, declines.
    bool approve = req.get_param_value("decision") == "approve";
    int settled = 0;
    // An empty code is not passed on, because settle_device_codes_locked would take it as every
    // pending code. It leaves settled at 0 and shows "Code not found".
    if (!code.empty()) {
      std::lock_guard lock(state.mutex);
      settled = state.settle_device_codes_locked(
          code, approve ? DeviceCode::Stage::Approved : DeviceCode::Stage::Declined, "");
    }
    // Zero covers both unknown codes and codes already approved or declined, since only pending
    // codes are settled.
    std::string inner = settled <= 0 ? "<h1>Code not found</h1><p>This code is unknown or already used.</p>"
                        : approve    ? "<h1>Connected</h1><p>You can go back to Quorilo Uploader.</p>"
                                     : "<h1>Declined</h1><p>Quorilo Uploader was not connected.</p>";
    res.set_content(page("Quorilo", inner), "text/html; charset=utf-8");
  });

  server.Post("/__dev/script", [&state](const httplib::Request& req, httplib::Response& res) {
    auto body = control_body(req);
    auto script = body ? read_script(*body) : std::nullopt;
    if (!script) return answer_json(res, 400, {{"detail", "Give at least method and path"}});
    // Each copy is pushed as its own entry, so the queue holds times entries, one for each of the
    // next matching requests.
    auto& [method, path, answer, times] = *script;
    std::lock_guard lock(state.mutex);
    for (int i = 0; i < times; ++i) state.scripts.push_back({method, path, answer});
    answer_json(res, 200, {{"scripted", times}});
  });

  server.Post("/__dev/ticket", [&state](const httplib::Request& req, httplib::Response& res) {
    auto body = control_body(req);
    if (!body) return answer_json(res, 400, {{"detail", "Send a JSON object"}});
    std::lock_guard lock(state.mutex);
    auto ticket = state.issue_ticket_locked(text_or_empty(*body, "account_id"));
    if (!ticket) return answer_json(res, 404, {{"detail", "Unknown account"}});
    answer_json(res, 200, {{"ticket", ticket->ticket}, {"link", ticket->link}});
  });

  server.Post("/__dev/storage", [&state](const httplib::Request& req, httplib::Response& res) {
    auto body = control_body(req);
    if (!body) return answer_json(res, 400, {{"detail", "Send a JSON object"}});
    std::lock_guard lock(state.mutex);
    AccountData& account = state.primary();
    // "limit" sets the ceiling and "used" sets the base usage before uploads. The reply's "used"
    // comes from storage_used(), which adds uploaded bytes, so it can exceed the value just sent.
    if (auto limit = integer_member(*body, "limit")) account.storage_limit = *limit;
    if (auto used = integer_member(*body, "used")) account.storage_base = *used;
    answer_json(res, 200, {{"limit", account.storage_limit}, {"used", account.storage_used()}});
  });

  // {"name"}: one more plain event for the primary account, as if created on
  // the web site; the account sees it at its next event list.
  server.Post("/__dev/event", [&state](const httplib::Request& req, httplib::Response& res) {
    auto body = control_body(req);
    auto name = body ? text_member(*body, "name") : std::nullopt;
    if (!name) return answer_json(res, 400, {{"detail", "Give the event's name"}});
    Event event;
    // The id is made before taking the lock; only the push needs the shared state.
    event.id = random_uuid();
    event.name = *name;
    {
      std::lock_guard lock(state.mutex);
      state.primary().events.push_back(event);
    }
    answer_json(res, 200, {{"id", event.id}});
  });

  server.Post("/__dev/revoke", [&state](const httplib::Request& req, httplib::Response& res) {
    auto body = control_body(req);
    if (!body) return answer_json(res, 400, {{"detail", "Send a JSON object"}});
    std::lock_guard lock(state.mutex);
    // Both token kinds are cleared unless the body sets access or refresh to false, so
    // {"refresh":false} expires only the access tokens.
    if (flag_member(*body, "access", true)) state.access_tokens.clear();
    if (flag_member(*body, "refresh", true)) state.refresh_tokens.clear();
    answer_json(res, 200, nlohmann::json::object());
  });

  server.Post("/__dev/reset", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(state.mutex);
    // Restores auto_approve, the accounts and their events from the start options, and empties
    // tokens, device codes, tickets, photos, reports, recorded requests and scripts.
    state.load_initial_data();
    answer_json(res, 200, nlohmann::json::object());
  });
}

}  // namespace quorilo::dev
