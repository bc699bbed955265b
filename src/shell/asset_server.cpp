/*
 * Turns a web view's request path into an answer from the asset table. The path is percent-decoded
 * and tried under several key forms, with the root page last. A page is converted to UTF-8 and
 * gets a policy header built from the configured policy and its hashes. The content type is then
 * chosen from the found key and body.
 */
#include "shell/asset_server.h"

#include <optional>

#include "imaging/utf8_text.h"
#include "shell/content_policy.h"
#include "shell/content_type.h"

namespace quorilo {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

struct Found {
  std::string key;
  std::string body;
};

std::optional<Found> find_asset(const AssetTable& table, const std::string& name) {
  // The forms are tried in order, so "about" may match "/about.html" or "/about/index.html", and
  // any other name falls back to "/index.html".
  for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    std::string key = asset_key(candidate);
    if (auto body = table.get(key)) return Found{std::move(key), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be present: in "a%4" the "%" is kept as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 × 16 + 15 = 47, a "/"; decoding runs before asset_key splits, so encoded
        // slashes separate segments too.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return utf8_lossy(bytes);
}

std::string asset_key(std::string_view name) {
  std::string key;
  size_t start = 0;
  // The <= lets the text after the last separator be read as a segment: "a//./b" gives "/a/b".
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") key.append("/").append(segment);
    start = end + 1;
  }
  // A name made only of separators and dots maps to the root key.
  return key.empty() ? "/" : key;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view configured_policy,
                          std::string_view origin) {
  // One trailing slash is removed, so "docs/" is looked up as "docs" and can match
  // "/docs/index.html".
  if (ends_with(path, "/")) path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (name.empty())
    name = "index.html";
  else if (name.front() == '/')
    name.erase(0, 1);

  AssetResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  auto found = find_asset(table, name);
  if (!found) {
    // Reached only when even "/index.html" is absent from the table.
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + name;
    return response;
  }
  if (ends_with(found->key, ".html")) {
    found->body = utf8_lossy(found->body);
    response.headers.emplace_back("Content-Security-Policy",
                                  assemble_policy(configured_policy, table.csp_hashes(found->key)));
  }
  response.content_type = content_type_for(found->key, found->body);
  response.body = std::move(found->body);
  return response;
}

}  // namespace quorilo
