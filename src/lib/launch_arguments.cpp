/*
 * Answers whether any argument, the program's own path included, is exactly "--hidden".
 */
#include "lib/launch_arguments.h"

#include <algorithm>

namespace quorilo {

bool starts_hidden(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--hidden") != arguments.end();
}

}  // namespace quorilo
