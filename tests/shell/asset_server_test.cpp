/*
 * Tests serve_asset, which maps a request path to an entry in an asset table and answers with its
 * body, content type and an Access-Control-Allow-Origin header set to the given origin. HTML pages
 * also get a Content-Security-Policy built from the base policy and the table's script hashes, and
 * unknown paths fall back to "/index.html". The tests also cover percent_decode and asset_key,
 * which normalise the path. They check the table the build embeds and the Brotli decompression of
 * its entries.
 */
#include "shell/asset_server.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "shell/app_context.h"
#include "shell/embedded_assets.h"
#include "shell/test_assets.h"

namespace quorilo {
namespace {

// Each body is distinct, so a response's body shows which entry was served.
constexpr const char* kPage = "<!doctype html><title>page</title>";
constexpr const char* kScript = "console.log('the script');";
constexpr const char* kStyle = "body { color: red; }";
constexpr const char* kOrigin = "quorilo-app://localhost";

// Returns the first header with that name, or "" when there is none; the tests read "" as absent.
std::string header(const AssetResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "";
}

class AssetServer : public ::testing::Test {
 protected:
  test::TestAssets assets{{{"/index.html", kPage},
                           {"/assets/index-88vNsFdb.js", kScript},
                           {"/assets/index-CByCw5nM.css", kStyle},
                           {"/docs/index.html", "<p>docs</p>"},
                           {"/picture.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"}},
                          {{CspHashKind::Script, "'sha256-abc='"}}};

  AssetResponse serve(const std::string& path) {
    return serve_asset(assets.table(), path, kContentSecurityPolicy, kOrigin);
  }
};

TEST_F(AssetServer, PathsServeTheirEntryOrThePage) {
  struct Case {
    const char* path;
    const char* body;
    const char* type;
  };
  // Each path is percent-decoded, split on "/" and "\", and stripped of empty and "." segments.
  // Then the exact key is tried, then key + ".html", then key + "/index.html", and finally the
  // page itself; the content type follows the served key.
  const Case cases[] = {
      {"/", kPage, "text/html"},
      {"", kPage, "text/html"},
      {"/index.html", kPage, "text/html"},
      {"/index", kPage, "text/html"},                    // the ".html" fallback
      {"/assets/", kPage, "text/html"},                  // trailing "/" dropped, then unknown
      {"/nothing/here.png", kPage, "text/html"},         // unknown: the page
      {"/assets/index-88vNsFdb.js", kScript, "text/javascript"},
      {"/assets/index%2D88vNsFdb.js", kScript, "text/javascript"},  // percent-encoded hyphen
      {"/assets/index-CByCw5nM.css", kStyle, "text/css"},
      {"/assets//./index-CByCw5nM.css", kStyle, "text/css"},        // empty and "." segments
      {"\\assets\\index-CByCw5nM.css", kStyle, "text/css"},         // "\" separates too
      {"/assets%5Cindex-CByCw5nM.css", kStyle, "text/css"},         // even percent-encoded
      {"/docs", "<p>docs</p>", "text/html"},             // the "/index.html" fallback
      {"/assets/../index.html", kPage, "text/html"},     // ".." stays a segment: not found, the page
      {"/picture.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AssetResponse response = serve(c.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.content_type, c.type);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
  }
}

TEST_F(AssetServer, PagesCarryThePolicyWithTheScriptHashOthersNone) {
  // The base policy is followed by a script-src that appends the hash, and only HTML answers carry
  // it.
  EXPECT_EQ(header(serve("/"), "Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; base-uri 'none'; "
            "form-action 'none'; script-src 'self' 'sha256-abc='");
  // "/docs" resolves to another HTML page and gets the same header.
  EXPECT_EQ(header(serve("/docs"), "Content-Security-Policy"), header(serve("/"), "Content-Security-Policy"));
  EXPECT_EQ(header(serve("/assets/index-88vNsFdb.js"), "Content-Security-Policy"), "");
  EXPECT_EQ(header(serve("/assets/index-CByCw5nM.css"), "Content-Security-Policy"), "");
}

TEST(AssetServerWithoutPage, AnswersNotFoundWithTheOrigin) {
  // With no "/index.html" there is nothing to fall back to, so the answer is 500 plain text. The
  // key is named without its leading "/", and the origin header is still sent.
  test::TestAssets assets{{{"/app.js", "1;"}}};
  AssetResponse response = serve_asset(assets.table(), "/missing", kContentSecurityPolicy, kOrigin);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_EQ(response.body, "asset not found: missing");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
}

TEST(AssetServerPages, InvalidUtf8InAPageIsReplaced) {
  test::TestAssets assets{{{"/index.html", "<p>caf\xe9</p>"}}};
  // A page that is not valid UTF-8 is served with U+FFFD in place of the bad byte.
  EXPECT_EQ(serve_asset(assets.table(), "/", kContentSecurityPolicy, kOrigin).body, "<p>caf\xef\xbf\xbd</p>");
}

TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
  // Hex escapes decode in either case, incomplete or non-hex escapes stay literal, and the result
  // is checked as UTF-8.
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%41%4a%4A"), "AJJ");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xc3\xa9");
  EXPECT_EQ(percent_decode("%FF"), "\xef\xbf\xbd");  // not UTF-8: the replacement character
}

TEST(AssetKey, JoinsSegments) {
  // Segments are joined under a leading "/" with empty and "." segments dropped. ".." is kept as
  // it is, and empty input gives "/".
  EXPECT_EQ(asset_key("index.html"), "/index.html");
  EXPECT_EQ(asset_key("a//b/./c"), "/a/b/c");
  EXPECT_EQ(asset_key("a\\b"), "/a/b");
  EXPECT_EQ(asset_key("../x"), "/../x");
  EXPECT_EQ(asset_key(""), "/");
}

// Computes the base64 SHA-256 digest that a CSP hash holds. The 32-byte digest encodes to 44
// characters plus the NUL that EVP_EncodeBlock writes, so 64 bytes is enough; the string is then
// cut to the returned length, which excludes the NUL.
std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string encoded(64, '\0');
  encoded.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, length));
  return encoded;
}

// The table the build embedded: a page, one stylesheet, one script, and the
// policy hash of that script.
TEST(EmbeddedAssets, ThePageItsFilesAndTheScriptHash) {
  const AssetTable table = embedded_assets();
  std::string script_key, style_key;
  // Each key is matched by its folder and extension, since the build's file names are not known in
  // advance.
  for (const std::string& key : table.keys()) {
    if (key.starts_with("/assets/") && key.ends_with(".js")) script_key = key;
    if (key.starts_with("/assets/") && key.ends_with(".css")) style_key = key;
  }
  ASSERT_FALSE(script_key.empty());
  ASSERT_FALSE(style_key.empty());
  auto page = table.get("/index.html");
  ASSERT_TRUE(page);
  // The page must reference both files by their keys.
  EXPECT_NE(page->find(script_key), std::string::npos);
  EXPECT_NE(page->find(style_key), std::string::npos);

  const auto hashes = table.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, CspHashKind::Script);
  EXPECT_EQ(hashes[0].value, "'sha256-" + sha256_base64(*table.get(script_key)) + "'");
  // The quoted "'sha256-" is 8 characters, plus 44 of base64 and 1 closing quote, making 53.
  EXPECT_EQ(hashes[0].value.size(), 53u);

  // A key from the table works directly as a request path.
  AssetResponse response = serve_asset(table, script_key, kContentSecurityPolicy, kOrigin);
  EXPECT_EQ(response.content_type, "text/javascript");
}

TEST(BrotliDecompress, RefusesAStreamCutShort) {
  const std::string compressed = test::brotli_compress(std::string(10000, 'x') + "tail");
  const auto* bytes = reinterpret_cast<const unsigned char*>(compressed.data());
  EXPECT_EQ(brotli_decompress({bytes, compressed.size()}), std::string(10000, 'x') + "tail");
  // Half the stream is refused with an empty result rather than a partial body.
  EXPECT_FALSE(brotli_decompress({bytes, compressed.size() / 2}));
}

}  // namespace
}  // namespace quorilo
