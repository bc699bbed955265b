// Arbitrary request paths of the page's own scheme, served from the
// embedded front end: every answer is a file of the table (a page as valid
// UTF-8) or a refusal, never anything else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/utf8_text.h"
#include "shell/asset_server.h"
#include "shell/embedded_assets.h"

namespace {

// What the table may serve: each file's bytes, pages as valid UTF-8.
std::vector<std::string> servable(const quorilo::AssetTable& table) {
  std::vector<std::string> bodies;
  for (const auto& key : table.keys()) {
    auto body = table.get(key);
    if (!body) continue;
    bodies.push_back(key.ends_with(".html") ? quorilo::utf8_lossy(*body) : *body);
  }
  return bodies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quorilo::AssetTable table = quorilo::embedded_assets();
  static const std::vector<std::string> bodies = servable(table);
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)quorilo::asset_key(quorilo::percent_decode(path));
  auto response = quorilo::serve_asset(table, path, "default-src 'self'", "quorilo-app://localhost");
  if (response.status != 200) return 0;
  for (const auto& body : bodies)
    if (body == response.body) return 0;
  std::abort();  // a body that is no file of the table
}
