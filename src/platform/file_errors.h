#pragma once
// Operating-system errors of file operations, as values the rest of the
// program can decide on.

#include <optional>
#include <string>

#include "runtime/result.h"

namespace quorilo {

// How an errno of a file operation is to be understood.
FileErrorKind file_error_kind(int errnum);

// The operating system's error text: strerror + " (os error N)".
std::string os_error_text(int errnum);

// An Error for errno `errnum`, carrying its kind for the callers that decide on it.
Error os_error(int errnum);

// The sentence shown for a failed read of a photo file; none when the file
// (or a folder on its path) does not exist.
std::optional<std::string> file_busy_reason(const OsError& error, const std::string& text);
std::optional<std::string> file_busy_reason(const Error& error);

}  // namespace quorilo
