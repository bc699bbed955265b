/*
 * Runs queued jobs on threads made on demand up to a cap. spawn queues a job and starts a thread
 * when queued jobs outnumber idle threads; work takes jobs from the shared queue under one mutex.
 * A thread idle for ten seconds records its id and ends, and the next spawn joins it. The
 * destructor refuses new jobs, drops queued ones and joins every thread.
 */
#include "runtime/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace quorilo {

namespace {
constexpr auto kIdleLinger = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::string name, size_t max_threads)
    : name_(std::move(name)), max_threads_(std::max<size_t>(1, max_threads)) {}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    // Threads are taken out under the lock but joined after it is released, since a finishing
    // job's thread must take the mutex again before it can see stopping_.
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void ThreadPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Threads that ended on their own are joined here, never left dangling.
    for (auto id : finished_) {
      auto it = std::find_if(threads_.begin(), threads_.end(),
                             [id](const std::thread& t) { return t.get_id() == id; });
      if (it != threads_.end()) {
        it->join();
        threads_.erase(it);
      }
    }
    finished_.clear();
    // Example: one idle thread and two queued jobs gives 1 < 2, so a second thread starts unless
    // the cap is reached.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_)
      threads_.emplace_back([this] { work(); });
  }
  cv_.notify_one();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool has_job = cv_.wait_for(lock, kIdleLinger, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (stopping_) return;
    // The wait timed out with no job; the id is left for spawn to join, because a thread cannot
    // join itself.
    if (!has_job) {
      finished_.push_back(std::this_thread::get_id());
      return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The lock is dropped while the job runs, so other threads can take jobs and spawn can queue
    // them meanwhile.
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: a job failed: %s\n", name_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: a job failed\n", name_.c_str());
    }
    lock.lock();
  }
}

}  // namespace quorilo
