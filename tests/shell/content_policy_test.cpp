#include "shell/content_policy.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"

namespace quorilo {
namespace {

TEST(ContentPolicy, AddsScriptSrcWithSelfAndTheHash) {
  const std::string policy = assemble_policy(kContentSecurityPolicy, {{CspHashKind::Script, "'sha256-A='"}});
  EXPECT_EQ(policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; base-uri 'none'; "
            "form-action 'none'; script-src 'self' 'sha256-A='");
}

TEST(ContentPolicy, Cases) {
  struct Case {
    const char* configured;
    std::vector<CspHash> hashes;
    const char* expected;
  };
  const Case cases[] = {
      // No hashes: the policy as configured, rewritten with single blanks.
      {"default-src  'self' ;img-src data:", {}, "default-src 'self'; img-src data:"},
      // An existing script-src keeps its sources and gets 'self' in front.
      {"script-src https://x", {{CspHashKind::Script, "'sha256-A='"}}, "script-src 'self' https://x 'sha256-A='"},
      // 'self' already there is not doubled; hashes go after existing sources.
      {"script-src 'self' 'wasm-unsafe-eval'",
       {{CspHashKind::Script, "'sha256-A='"}, {CspHashKind::Script, "'sha256-B='"}},
       "script-src 'self' 'wasm-unsafe-eval' 'sha256-A=' 'sha256-B='"},
      // Style hashes go to style-src the same way.
      {"default-src 'self'", {{CspHashKind::Style, "'sha256-S='"}}, "default-src 'self'; style-src 'self' 'sha256-S='"},
      // An empty policy gets just the directive.
      {"", {{CspHashKind::Script, "'sha256-A='"}}, "script-src 'self' 'sha256-A='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(assemble_policy(c.configured, c.hashes), c.expected);
  }
}

// The page sets no base address and sends no form: a script slipped into it
// can do neither.
TEST(ContentPolicy, TheConfiguredPolicyAllowsNoBaseAndNoFormTarget) {
  EXPECT_EQ(std::string(kContentSecurityPolicy),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; base-uri 'none'; "
            "form-action 'none'");
}

}  // namespace
}  // namespace quorilo
