/*
 * Tests that starts_hidden accepts an argument exactly equal to "--hidden" at any position, the
 * first included, and rejects other case, suffixes, trailing spaces and a single dash.
 */
#include <gtest/gtest.h>

#include "lib/launch_arguments.h"

namespace quorilo {
namespace {

TEST(StartsHidden, OnlyAnArgumentExactlyHiddenCounts) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"/usr/bin/quorilo-uploader", "--hidden"}, true},
      {{"/usr/bin/quorilo-uploader", "--hidden", "quorilo-uploader://x"}, true},
      {{"/usr/bin/quorilo-uploader", "quorilo-uploader://x", "--hidden"}, true},
      {{"--hidden"}, true},
      {{"/usr/bin/quorilo-uploader"}, false},
      {{"/usr/bin/quorilo-uploader", "--Hidden"}, false},
      {{"/usr/bin/quorilo-uploader", "--hidden=1"}, false},
      {{"/usr/bin/quorilo-uploader", "--hidden "}, false},
      {{"/usr/bin/quorilo-uploader", "-hidden"}, false},
  };
  // Each failure is labelled with its last argument, which tells the cases apart.
  for (const auto& [arguments, hidden] : cases) EXPECT_EQ(starts_hidden(arguments), hidden) << arguments.back();
}

}  // namespace
}  // namespace quorilo
