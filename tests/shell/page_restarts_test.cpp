#include "shell/page_restarts.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorilo {
namespace {

using namespace std::chrono_literals;

// The answers to web-process deaths at these seconds after the start.
std::vector<bool> answers(const std::vector<int>& seconds) {
  PageRestarts restarts;
  const PageRestarts::Clock::time_point start{};
  std::vector<bool> out;
  for (int s : seconds) out.push_back(restarts.may_restart(start + std::chrono::seconds(s)));
  return out;
}

TEST(PageRestarts, ReloadsAFewTimesInAMinuteThenGivesUpForGood) {
  struct Case {
    std::vector<int> deaths;
    std::vector<bool> reloads;
  };
  const Case cases[] = {
      {{0}, {true}},
      {{0, 1, 2}, {true, true, true}},
      // A fourth death within the minute ends the reloads, also later ones.
      {{0, 1, 2, 3}, {true, true, true, false}},
      {{0, 1, 2, 59}, {true, true, true, false}},
      {{0, 1, 2, 3, 500}, {true, true, true, false, false}},
      // Deaths spread out over time never add up.
      {{0, 1, 2, 60}, {true, true, true, true}},
      {{0, 30, 61, 90, 122, 150}, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answers(c.deaths), c.reloads) << ::testing::PrintToString(c.deaths);
  }
}

}  // namespace
}  // namespace quorilo
