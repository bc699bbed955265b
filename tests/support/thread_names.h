#pragma once

#include <string>

namespace quorilo::test {

// The number of this process's threads named `name`.
int count_threads_named(const std::string& name);

}  // namespace quorilo::test
