#pragma once
// Where the session is kept across restarts: the credential-store entry of
// the service, or "session.json" in the local data folder when the store
// refuses it.

#include <filesystem>
#include <optional>
#include <string>

#include "api/credential_store.h"
#include "api/session.h"
#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

class SessionStorage {
 public:
  SessionStorage(CredentialStoreHandle credentials, std::string service,
                 std::filesystem::path data_folder);

  // Where the store's refusal is remembered across starts: the queue
  // database's settings. Set once, before the storage is shared; until then
  // nothing is remembered.
  void remember_refusals_in(QueueDbHandle db);

  // Persists a session: to the credential store (then "session.json" is
  // deleted), or, when the store refuses, to "session.json". The store's
  // answer is remembered; once it refused, sessions go straight to the file
  // until `ask_store_again`.
  Status save(const Session& session);
  // Forgets a remembered refusal: the next save asks the store (a new
  // sign-in, which the user may see prompting).
  void ask_store_again();
  // Deletes the entry, "session.json" and its temporary file; never fails.
  void clear();

  // The session in "session.json"; none when the file is missing or holds
  // no session.
  std::optional<Session> read_file() const;
  // The session in the credential store; none when it holds none or cannot
  // be asked. May wait as long as the store's bound.
  std::optional<Session> read_store() const;
  // Deletes "session.json" and its temporary file.
  void remove_files();
  // Moves a session read from "session.json" into the credential store, the
  // file deleted when the store takes it. A refusal is remembered, and once
  // remembered the store is not asked. May wait as long as the store's bound.
  void move_into_store(const Session& session);

  const std::filesystem::path& file() const { return file_; }
  const std::string& service() const { return service_; }

 private:
  void remember_refusal(bool refused);
  bool refused_before() const;

  CredentialStoreHandle credentials_;
  std::string service_;
  std::filesystem::path file_;
  QueueDbHandle refusals_;
};

// Replaces `target` in one step: writes "<stem>.json.tmp" beside it (mode
// 0600), flushes it to disk and renames it over the target.
Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes);

}  // namespace quorilo
