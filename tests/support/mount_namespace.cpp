/*
 * Runs a test body on a fresh thread that alone has unshared its mount namespace.
 */
#include "support/mount_namespace.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quorilo::test {

int in_own_mount_namespace(const std::function<void()>& body) {
  int unshared = 0;
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      unshared = errno;
      return;
    }
    // Recursively private mounts stop the body's mounts spreading out.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    body();
  }).join();
  return unshared;
}

}  // namespace quorilo::test
