#pragma once
// The desktop's credential store, holding one secret per service name under
// the user name "session". On Linux this is the Secret Service (libsecret);
// tests put a double in its place. Its calls may wait for a person (a keyring
// prompting for its password) for as long as the prompt is up: the program
// makes them only from its keyring worker.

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
  // Deletes the entry; succeeds when none is left, also when there was none.
  virtual Status delete_secret(const std::string& service) = 0;
};

using CredentialStoreHandle = std::shared_ptr<CredentialStore>;

// The Secret Service on the session bus. A call waits for whatever prompt the
// keyring raises, and never withdraws it: the person may take their time.
CredentialStoreHandle secret_service_store();

}  // namespace quorilo
