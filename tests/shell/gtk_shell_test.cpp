#include "shell/gtk_shell.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

TEST(NavigationPolicy, OnlyPagesOfThePrivateOriginAreShown) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"quorilo-app://localhost/", true},
      {"quorilo-app://localhost/index.html", true},
      {"quorilo-app://localhost/frame.html?x#y", true},
      {"quorilo-app://localhost", false},
      {"quorilo-app://localhost.evil/", false},
      {"quorilo-app://localhost:8080/", false},
      {"quorilo-app://other/", false},
      // Empty documents would leave the window without its page or channel.
      {"about:blank", false},
      {"about:srcdoc", false},
      {"about:blank#quorilo-app://localhost/", false},
      {"https://example.invalid/", false},
      {"file:///etc/hostname", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_page(c.uri), c.allowed) << (c.uri ? c.uri : "(null)");
}

}  // namespace
}  // namespace quorilo
