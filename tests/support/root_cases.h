#pragma once
// Tables of cases some of which only root can plant (a folder or link given
// to another user). Run elsewhere, those cases are passed over, and the test
// ends as skipped, naming them, rather than passing as if they had run.

#include <unistd.h>

#include <string>

namespace quorilo::test {

class RootCases {
 public:
  // Whether the case `what` can run here; one that cannot is noted.
  bool runs(bool needs_root, const std::string& what) {
    if (!needs_root || ::geteuid() == 0) return true;
    passed_over_ += " \"" + what + "\"";
    return false;
  }
  // The cases passed over, for the test's closing GTEST_SKIP; empty when all ran.
  const std::string& passed_over() const { return passed_over_; }

 private:
  std::string passed_over_;
};

}  // namespace quorilo::test
