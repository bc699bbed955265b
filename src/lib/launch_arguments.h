#pragma once
// What the program's own arguments say about its start.

#include <string>
#include <vector>

namespace quorilo {

// True when an argument is exactly "--hidden": the window then stays hidden
// (the program was started at login).
bool starts_hidden(const std::vector<std::string>& arguments);

}  // namespace quorilo
