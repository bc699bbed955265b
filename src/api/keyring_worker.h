#pragma once
// The desktop's keyring may keep a caller waiting for as long as its prompt
// waits for a person (a password to unlock it, a new keyring to create), or
// for ever when its service is stuck. Its calls therefore run here, one at a
// time, on a thread of their own that exists only while there is something
// to do: nothing on the program's own paths waits for them, nothing ever
// joins that thread (so a call that never returns keeps nobody from
// quitting), and however long a call hangs there is one such thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quorilo {

class KeyringWorker {
 public:
  // Runs `job` once the job running, if any, has returned. A job posted
  // earlier that has yet to start is dropped for it: each job stands for
  // what the keyring should hold now, so only the latest one matters.
  void post(std::function<void()> job);

  // Returns once every job posted so far has run or been dropped. For tests
  // and tools that look at the keyring afterwards.
  void wait_until_idle() const;

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable idle;
    std::function<void()> waiting;
    bool running = false;
  };
  static void run(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace quorilo
