#pragma once
// A credential store in memory, which can be told to refuse writes or
// deletes, and to keep its callers waiting, as a keyring does while its
// prompt waits for a person, or for ever when its service is stuck.

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "api/credential_store.h"

namespace quorilo::test {

class MemoryCredentials final : public CredentialStore {
 public:
  ~MemoryCredentials() override { release(); }

  Status write_secret(const std::string& service, const std::string& secret) override {
    std::unique_lock lock(answer_when_released(writes));
    if (refuse_writes) return Error("refused");
    secrets_[service] = secret;
    return {};
  }
  Result<std::string> read_secret(const std::string& service) override {
    std::unique_lock lock(answer_when_released(reads));
    auto it = secrets_.find(service);
    if (it == secrets_.end()) return Error("no entry");
    return it->second;
  }
  Status delete_secret(const std::string& service) override {
    std::unique_lock lock(answer_when_released(deletes));
    if (refuse_deletes) return Error("refused");
    secrets_.erase(service);
    return {};
  }

  // What it holds, asked by the test itself (never held back).
  bool holds(const std::string& service) {
    std::lock_guard lock(mutex_);
    return secrets_.count(service) > 0;
  }
  std::optional<std::string> secret(const std::string& service) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(service);
    return it == secrets_.end() ? std::nullopt : std::optional(it->second);
  }
  void put(const std::string& service, const std::string& secret) {
    std::lock_guard lock(mutex_);
    secrets_[service] = secret;
  }

  // From `hold` to `release`, every call waits (and is counted once it is
  // answered).
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // The calls that have started, answered or not.
  int calls() const { return calls_; }

  std::atomic<bool> refuse_writes = false;
  std::atomic<bool> refuse_deletes = false;
  std::atomic<int> reads = 0, writes = 0, deletes = 0;

 private:
  std::unique_lock<std::mutex> answer_when_released(std::atomic<int>& count) {
    ++calls_;
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_; });
    ++count;
    return lock;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::atomic<int> calls_ = 0;
  std::map<std::string, std::string> secrets_;
};

}  // namespace quorilo::test
