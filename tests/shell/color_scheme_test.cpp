#include "shell/color_scheme.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

TEST(ColorScheme, ThePortalsSchemeOrGtksOwnPreference) {
  struct Case {
    uint32_t scheme;
    bool gtk_own;
    bool dark;
  };
  const Case cases[] = {
      {1, false, true},  {1, true, true},    // prefers dark
      {2, false, false}, {2, true, false},   // prefers light
      {0, false, false}, {0, true, true},    // no preference: back to GTK's own
      {3, false, false}, {7, true, true},    // not a scheme the portal defines
  };
  for (const Case& c : cases)
    EXPECT_EQ(prefers_dark_theme(c.scheme, c.gtk_own), c.dark) << c.scheme << " " << c.gtk_own;
}

}  // namespace
}  // namespace quorilo
