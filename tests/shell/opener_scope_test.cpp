#include "shell/opener_scope.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

TEST(OpenerScope, AddressesAgainstTheScope) {
  const GrantScope scope = build_grants("https://quorilo.com").command_scopes.at(1);
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://quorilo.com/guides/quorilo-uploader/", true},
      {"https://quorilo.com/device?code=ABCD-EFGH", true},
      {"https://quorilo.com/", true},
      {"http://localhost:1420/", true},
      {"http://localhost:8787/device?code=x", true},
      {"http://localhost/", true},
      {"http://quorilo.com/plans", false},           // the service over plain http
      {"https://quorilo.com", false},                // "/*" needs the slash
      {"https://quorilo.com.evil.example/", false},  // another host
      {"https://evil.example/?https://quorilo.com/", false},
      {"mailto:help@quorilo.com", false},
      {"tel:+15551234", false},
      {"HTTPS://quorilo.com/", false},               // letters match in the same case only
      {"Https://quorilo.com/", false},
      {"http://localhost:80@elsewhere/", false},     // user information: the browser would go elsewhere
      {"https://quorilo.com@evil.example/", false},
      {"https://user:pw@quorilo.com/", false},
      {"http://localhost:1\\@evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Status status = check_open_url(c.url, scope);
    EXPECT_EQ(status.ok(), c.allowed);
    if (!status.ok()) {
      EXPECT_EQ(status.error().message(), "Not allowed to open url " + std::string(c.url));
    }
  }
}

TEST(OpenerScope, DeniedEntriesWin) {
  GrantScope scope;
  scope.allow = {{{"url", "https://a.example/*"}}};
  scope.deny = {{{"url", "https://a.example/private/*"}}};
  EXPECT_TRUE(check_open_url("https://a.example/public", scope).ok());
  EXPECT_FALSE(check_open_url("https://a.example/private/x", scope).ok());
}

}  // namespace
}  // namespace quorilo
