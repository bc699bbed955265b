#pragma once
// The asynchronous run time: a pool for tasks (commands and the long-running
// loops) and a separate pool for blocking work (walks, file reads, photo
// preparation), and the stop signal that ends the long-running loops when the
// run time is dropped (tests and the driver; the program never drops it).

#include <memory>
#include <stop_token>

#include "runtime/thread_pool.h"

namespace quorilo {

class Runtime {
 public:
  Runtime() : blocking_("blocking", 64), tasks_("tasks", 256) {}
  ~Runtime() { stop_.request_stop(); }

  ThreadPool& tasks() { return tasks_; }
  ThreadPool& blocking() { return blocking_; }
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
  // Members end in reverse order: the task pool is joined first, then the
  // blocking pool that tasks wait on; the stop was requested before both.
  ThreadPool blocking_;
  ThreadPool tasks_;
};

using RuntimeHandle = std::shared_ptr<Runtime>;

}  // namespace quorilo
