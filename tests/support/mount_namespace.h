#pragma once
// Part of a test that mounts or unmounts file systems without the rest of
// the machine seeing it: it runs on a thread with a mount namespace of its
// own, which only root (with the right to mount) may make.

#include <functional>

namespace quorilo::test {

// Runs `body` on a thread of its own, in a mount namespace of its own whose
// mounts do not spread back; what `body` mounts goes away with the thread.
// Answers 0, or the error that kept the namespace from being made (EPERM
// without the right to mount), and then `body` has not run.
int in_own_mount_namespace(const std::function<void()>& body);

}  // namespace quorilo::test
