#pragma once
// An elastic pool of threads: a job starts on an idle thread, or on a new one
// while fewer than `max_threads` exist; idle threads end after a while. An
// exception that escapes a job is reported on standard error and never ends
// the process.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorilo {

class ThreadPool {
 public:
  ThreadPool(std::string name, size_t max_threads);
  ~ThreadPool();  // waits for the jobs that run; queued jobs are dropped
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> job);

  // Runs `fn` on the pool and answers its future.
  template <class F>
  auto submit(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    spawn([task] { (*task)(); });
    return future;
  }

  // Runs `fn` on the pool and waits for its answer.
  template <class F>
  auto run(F fn) -> std::invoke_result_t<F> {
    return submit(std::move(fn)).get();
  }

 private:
  void work();

  const std::string name_;
  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quorilo
