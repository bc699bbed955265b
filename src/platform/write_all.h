#pragma once
// Writing a whole buffer to a descriptor.

#include <string_view>

#include "runtime/result.h"

namespace quorilo {

// Writes every byte, going on after partial writes and interrupted ones;
// fails with the system's error.
Status write_all(int fd, std::string_view bytes);

}  // namespace quorilo
