#pragma once
// Where the session is kept across restarts: the credential-store entry of
// the service, or "session.json" in the local data folder when the store
// refuses it.

#include <filesystem>
#include <optional>
#include <string>

#include "api/credential_store.h"
#include "api/session.h"
#include "runtime/result.h"

namespace quorilo {

class SessionStorage {
 public:
  SessionStorage(CredentialStoreHandle credentials, std::string service,
                 std::filesystem::path data_folder);

  // Persists a session: to the credential store (then "session.json" is
  // deleted), or, when the store refuses, to "session.json".
  Status save(const Session& session);
  // Deletes the entry, "session.json" and its temporary file; never fails.
  void clear();
  // The newer of the file's and the store's session (the store's on equal
  // saved_at), written back to the store; the file is deleted when that works.
  std::optional<Session> restore();

  const std::filesystem::path& file() const { return file_; }
  const std::string& service() const { return service_; }

 private:
  void remove_files();

  CredentialStoreHandle credentials_;
  std::string service_;
  std::filesystem::path file_;
};

// Replaces `target` in one step: writes "<stem>.json.tmp" beside it (mode
// 0600), flushes it to disk and renames it over the target.
Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes);

}  // namespace quorilo
