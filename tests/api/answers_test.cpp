#include "api/answers.h"

#include <gtest/gtest.h>

namespace quorilo {
namespace {

// A gateway timing out during a service restart must hold everything off,
// not fail photos: the busy statuses and their neighbours.
TEST(IsBusyStatus, TheBusyStatusesAndTheirNeighbours) {
  const std::pair<int, bool> cases[] = {
      {428, false}, {429, true},  {430, false}, {501, false}, {502, true},  {503, true},  {504, true},
      {505, false}, {519, false}, {520, true},  {521, true},  {529, true},  {530, true},  {531, false},
  };
  for (auto [status, busy] : cases) EXPECT_EQ(is_busy_status(status), busy) << status;
}

}  // namespace
}  // namespace quorilo
