/*
 * Tests parse_semver and compare_semver: adjacent versions in an ascending chain are compared both
 * ways for strict order, build metadata and a leading "v" compare as equal, and malformed texts
 * are rejected.
 */
#include "shell/semver.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

// Both parses are dereferenced unchecked, so each argument must be text that parse_semver accepts.
int compare(const char* a, const char* b) { return compare_semver(*parse_semver(a), *parse_semver(b)); }

TEST(SemVer, Precedence) {
  // Each is lower than the next.
  const char* ordered[] = {"0.1.5",       "0.1.6-alpha", "0.1.6-alpha.1", "0.1.6-alpha.beta", "0.1.6-beta",
                           "0.1.6-beta.2", "0.1.6-beta.11", "0.1.6-rc.1", "0.1.6",         "0.1.7",
                           "0.1.10",      "0.2.0",        "1.0.0",        "10.0.0"};
  // With 14 versions, i runs 0 to 12, comparing 13 adjacent pairs.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(compare(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare(ordered[i + 1], ordered[i]), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  EXPECT_EQ(compare("0.1.6", "0.1.6+build.5"), 0);
  EXPECT_EQ(compare("v0.1.6", "0.1.6"), 0);
}

TEST(SemVer, RejectsWhatIsNotAVersion) {
  for (const char* text : {"", "0.1", "0.1.6.1", "01.1.6", "0.1.x", "0.1.6-", "0.1.6-01", "0.1.6+", " 0.1.6",
                           "0.1.6 ", "0..6", "-1.0.0", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(text)) << text;
  EXPECT_TRUE(parse_semver("0.1.6-0"));
  EXPECT_TRUE(parse_semver("1.2.3-x-y.0+meta-data.01"));
}

}  // namespace
}  // namespace quorilo
