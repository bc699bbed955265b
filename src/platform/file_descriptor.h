#pragma once
// An open file descriptor, closed when it goes.

#include <unistd.h>

namespace quorilo {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Negative when the open failed.
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace quorilo
