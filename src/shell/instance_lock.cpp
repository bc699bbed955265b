/*
 * Takes a non-blocking exclusive flock on a private file and keeps its descriptor open, so the
 * lock lasts as long as one InstanceLock owns it.
 */
#include "shell/instance_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/private_files.h"

namespace quorilo {

Result<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file) {
  auto opened = open_private_file(file);
  if (!opened) return Error("Could not open " + file.string() + ": " + opened.error().message());
  if (::flock(opened->get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // Only EWOULDBLOCK means another process holds the lock; it is tagged Locked so that
    // already_running can tell it apart from other failures.
    if (error == EWOULDBLOCK)
      return Error::os(OsError{error, FileErrorKind::Locked}, "Quorilo Uploader is already running");
    return Error("Could not lock " + file.string() + ": " + std::strerror(error));
  }
  return InstanceLock(opened->release());
}

bool already_running(const Error& error) {
  const OsError* os = error.os_error();
  return os && os->kind == FileErrorKind::Locked;
}

// The moved-from lock gets -1, so only the new owner closes the descriptor and releases the lock.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorilo
