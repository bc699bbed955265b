/*
 * Checks that percent_encode_segment leaves ID characters (letters, digits, "-", "_", "~") as they
 * are and escapes every byte that could change a URL path.
 */
#include "worker/path_segment.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

TEST(PercentEncodeSegment, KeepsIdsAndEscapesEverythingThatChangesThePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"3f2a-9B_c~", "3f2a-9B_c~"},
      {"a/b", "a%2Fb"},
      {"..", "%2E%2E"},
      {"x?y#z", "x%3Fy%23z"},
      {"sp ace%", "sp%20ace%25"},
      {"é", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_segment(in), out) << in;
}

}  // namespace
}  // namespace quorilo
