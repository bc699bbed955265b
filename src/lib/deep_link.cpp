#include "lib/deep_link.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace quorilo {

namespace {

using GText = std::unique_ptr<char, decltype(&g_free)>;

struct UrlParts {
  std::string scheme;  // lower case
  std::string query;   // still escaped; empty when there is none
};

// GLib's relaxed parsing is the one that behaves like a browser here: it
// trims surrounding white space, folds the scheme to lower case and keeps a
// stray "%" as it is instead of refusing the whole link.
std::optional<UrlParts> split_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(url);
  char* scheme = nullptr;
  char* query = nullptr;
  const bool ok = g_uri_split(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &scheme,
                              nullptr, nullptr, nullptr, nullptr, &query, nullptr, nullptr);
  GText owned_scheme(scheme, g_free), owned_query(query, g_free);
  if (!ok || !scheme) return std::nullopt;
  return UrlParts{scheme, query ? query : ""};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%XY" a byte, and any other "%" stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The decoded value of the first pair whose decoded key is `key`.
std::optional<std::string> first_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != key) continue;
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

template <class Allowed>
std::optional<std::string> accepted(std::optional<std::string> value, size_t min_length, size_t max_length,
                                    Allowed allowed) {
  if (!value || value->size() < min_length || value->size() > max_length) return std::nullopt;
  if (!std::all_of(value->begin(), value->end(), [&](char c) { return allowed(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<DeepLinkRequest> parse_deep_link(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || parts->scheme != kDeepLinkScheme) return std::nullopt;
  DeepLinkRequest request;
  // Letters, digits, "-" and "_", 30 to 100 of them.
  request.sign_in_ticket = accepted(first_value(parts->query, "signin"), 30, 100,
                                    [](unsigned char c) { return g_ascii_isalnum(c) || c == '-' || c == '_'; });
  // 36 hexadecimal digits and dashes, wherever the dashes stand.
  request.event_id = accepted(first_value(parts->query, "event"), 36, 36,
                              [](unsigned char c) { return g_ascii_isxdigit(c) || c == '-'; });
  return request;
}

void handle_deep_link(AppHandle& app, PendingRequests& pending, std::string_view url) {
  auto request = parse_deep_link(url);
  if (!request) return;
  if (request->sign_in_ticket) {
    pending.set_sign_in_ticket(std::move(*request->sign_in_ticket));
    app.emit("sign-in-ticket", nullptr);
  }
  if (request->event_id) {
    pending.set_open_request(*request->event_id);
    app.emit("open-event", *request->event_id);
  }
  show_main_window(app);
}

void on_second_launch(AppHandle& app, PendingRequests* pending, const std::vector<std::string>& arguments) {
  if (pending && arguments.size() == 2) handle_deep_link(app, *pending, arguments[1]);
  show_main_window(app);
}

}  // namespace quorilo
