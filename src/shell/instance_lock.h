#pragma once
// The lock that keeps a second copy of the program off the queue, also where
// no session bus makes the program unique: an exclusive lock on a file in the
// local data folder, held until the process ends (or execs).

#include <filesystem>

#include "runtime/result.h"

namespace quorilo {

class InstanceLock {
 public:
  // Fails with "Quorilo Uploader is already running" when another process
  // holds the lock, or with the operating system's error.
  static Result<InstanceLock> acquire(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// Whether `acquire` failed because another process holds the lock.
bool already_running(const Error& error);

}  // namespace quorilo
