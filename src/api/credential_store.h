#pragma once
// The desktop's credential store, holding one secret per service name under
// the user name "session". On Linux this is the Secret Service (libsecret);
// tests put a double in its place.

#include <chrono>
#include <memory>
#include <string>

#include "runtime/result.h"

namespace quorilo {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Writes the secret, replacing a former one. A failure means "refused".
  virtual Status write_secret(const std::string& service, const std::string& secret) = 0;
  // The secret; a failure when there is none or the store cannot be asked.
  virtual Result<std::string> read_secret(const std::string& service) = 0;
  // Deletes the entry; a failure when there was none or the store refused.
  virtual Status delete_secret(const std::string& service) = 0;
};

using CredentialStoreHandle = std::shared_ptr<CredentialStore>;

// The Secret Service on the session bus. Each call gives up after `bound`
// (a locked keyring waiting for a password never hangs the caller).
CredentialStoreHandle secret_service_store(std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace quorilo
