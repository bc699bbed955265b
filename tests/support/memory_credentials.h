#pragma once
// A credential store in memory, which can be told to refuse writes.

#include <map>
#include <mutex>
#include <string>

#include "api/credential_store.h"

namespace quorilo::test {

class MemoryCredentials final : public CredentialStore {
 public:
  Status write_secret(const std::string& service, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes) return Error("refused");
    secrets_[service] = secret;
    return {};
  }
  Result<std::string> read_secret(const std::string& service) override {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(service);
    if (it == secrets_.end()) return Error("no entry");
    return it->second;
  }
  Status delete_secret(const std::string& service) override {
    std::lock_guard lock(mutex_);
    if (secrets_.erase(service) == 0) return Error("no entry");
    return {};
  }
  bool holds(const std::string& service) {
    std::lock_guard lock(mutex_);
    return secrets_.count(service) > 0;
  }

  bool refuse_writes = false;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace quorilo::test
