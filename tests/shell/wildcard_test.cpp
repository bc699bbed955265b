/*
 * Checks wildcard_match against a table: '*' matches any run of characters, slashes included, and
 * may match nothing; every other character, '?' included, matches only itself, and case counts; an
 * empty pattern matches only empty text.
 */
#include "shell/wildcard.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

TEST(Wildcard, Cases) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},      {"main", "Main", false},     {"main", "main2", false},
      {"*", "", true},             {"*", "a/b/c", true},        {"a*c", "abbbc", true},
      {"a*c", "abbb", false},      {"*/*", "x/y/z", true},      {"a**b", "ab", true},
      {"x*y*z", "xyyzz", true},    {"x*y*z", "xzy", false},     {"", "", true},
      {"", "a", false},            {"?", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace quorilo
