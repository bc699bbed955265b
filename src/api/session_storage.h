#pragma once
// The places a session is kept across restarts besides the keyring:
// "session.json" in the local data folder, two settings in the queue
// database that say what the keyring's entry is worth, and the queue's
// binding to the account, which a sign-in takes along when it ends.

#include <filesystem>
#include <optional>
#include <string>

#include "api/session.h"
#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

class SessionStorage {
 public:
  // `settings` may be null (a client without a queue): nothing is then
  // remembered across starts.
  SessionStorage(const std::filesystem::path& data_folder, QueueDbHandle settings);

  // The session in "session.json"; none when the file is missing or holds
  // no session.
  std::optional<Session> read_file() const;
  // The same for a start, which never restores a session signed out: none
  // when the files are marked signed out (they are deleted now where they
  // can be, and the mark goes with them).
  std::optional<Session> read_file_at_start() const;
  // Replaces "session.json" (0600) through its temporary file; a signed-out
  // mark goes once the file holds the new session.
  Status write_file(const Session& session) const;
  // Deletes "session.json" and its temporary file (a missing one counts as
  // deleted); fails naming the first one that stays.
  Status remove_files() const;
  // The same for a sign-out: where a file stays, the files are marked
  // signed out in the settings, so that no start restores them. Fails, with
  // the file and the reason, only when neither could be done.
  Status remove_signed_out_files() const;
  // Marks the keyring's entry stale for a sign-out; fails, with the reason,
  // when the mark cannot be written.
  Status mark_keyring_signed_out() const;

  // Whether the keyring refused a session (or its prompt was dismissed):
  // sessions then go to the file alone until a new sign-in asks again.
  bool keyring_refused() const;
  void remember_keyring_refused(bool refused) const;
  // Whether the keyring's entry may still hold a session that was signed
  // out since: such an entry is never restored, and is deleted when the
  // keyring next answers.
  bool keyring_stale() const;
  Status remember_keyring_stale(bool stale) const;

  // Unbinds the queue from its account (the setting "account" goes with
  // it): a sign-in that ends takes its binding along.
  Status unbind_account() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  bool setting(const char* key) const;
  Status remember(const char* key, bool on) const;

  std::filesystem::path file_;
  QueueDbHandle settings_;
};

// Replaces `target` in one step: writes "<stem>.json.tmp" beside it (mode
// 0600), flushes it to disk and renames it over the target.
Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes);

}  // namespace quorilo
