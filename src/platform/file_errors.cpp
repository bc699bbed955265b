/*
 * Maps an errno to the kind of failure callers decide on, formats the system's text for it, and
 * builds an Error carrying both. file_busy_reason then finds the first such OS error along an
 * Error's cause chain and turns it into the sentence shown for a failed read.
 */
#include "platform/file_errors.h"

#include <cerrno>
#include <cstring>

namespace quorilo {

FileErrorKind file_error_kind(int errnum) {
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
      return FileErrorKind::NotFound;
    case EAGAIN:
    case ETXTBSY:
    case EBUSY:
      return FileErrorKind::InUse;
    case ENOLCK:
    case EDEADLK:
      return FileErrorKind::Locked;
    default:
      // Any errno not listed, 0 included, is Other; CloudPlaceholder never comes from here.
      return FileErrorKind::Other;
  }
}

std::string os_error_text(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

Error os_error(int errnum) {
  return Error::os(OsError{errnum, file_error_kind(errnum)}, os_error_text(errnum));
}

std::optional<std::string> file_busy_reason(const OsError& error, const std::string& text) {
  switch (error.kind) {
    case FileErrorKind::NotFound:
      return std::nullopt;
    case FileErrorKind::InUse:
    case FileErrorKind::Locked:
      return "Another program has the file open (still being copied, or being checked); "
             "trying again shortly";
    case FileErrorKind::CloudPlaceholder:
      return "The file is in OneDrive (or another cloud folder) and isn't on this computer yet. "
             "Make it available offline, or check OneDrive is running";
    case FileErrorKind::Other:
      break;
  }
  return "The file couldn't be read just now (" + text + "); trying again shortly";
}

std::optional<std::string> file_busy_reason(const Error& error) {
  // The first error in the chain that carries an OS error decides the sentence, quoting that
  // error's own message.
  for (const Error* e = &error; e; e = e->cause())
    if (auto* os = e->os_error()) return file_busy_reason(*os, e->message());
  // With no OS error anywhere, the sentence is the one for a value-initialized OsError's kind,
  // quoting the outer message.
  return file_busy_reason(OsError{}, error.message());
}

}  // namespace quorilo
