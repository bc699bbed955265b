#pragma once
// Whether another program has a file open for writing.

#include <string>

namespace quorilo {

// True when a writer holds the file open (a read lease is refused). A file
// that cannot be opened or tested, or is not a plain file, is not known to
// be in use.
bool file_in_use(const std::string& path);

}  // namespace quorilo
