#pragma once

#include <string>

#include "runtime/result.h"

namespace quorilo {

// Appends the whole file at `path` to `out`, reading on past the size it had
// when opened should it grow. Never blocks on a FIFO. A failure carries the
// operating system's error (platform/file_errors.h).
Status append_whole_file(const std::string& path, std::string& out);

}  // namespace quorilo
