#pragma once

#include <sys/types.h>

namespace quorilo::test {

// Whether the thread `tid` of this process is asleep (waiting on a lock,
// a condition or a call), as the kernel reports it.
bool thread_sleeps(pid_t tid);

}  // namespace quorilo::test
