#pragma once
// Answers the web view's requests for the page's files out of the
// `AssetTable`: any path the table does not hold gets the page itself, pages
// carry the content-security policy, and every answer names the page's own
// origin as the one allowed to read it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_table.h"

namespace quorilo {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// "%XX" decoded (a "%" not followed by two hex digits stays as it is);
// bytes that are not valid UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);

// A name's table key: "/" and the name's segments joined by "/", where "/"
// and "\" both separate segments and empty and "." segments are dropped.
std::string asset_key(std::string_view name);

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view configured_policy,
                          std::string_view origin);

}  // namespace quorilo
