#pragma once
// Which account the queue works for (the temporary table `me`), the scoping
// predicates every account-scoped statement uses, and the settings store.

#include <optional>
#include <string>

#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

// The account-scoping predicates, one per shape of statement. Spliced into
// statements as they stand; they hold no outside text.
namespace scope {
// for statements that read `jobs` without an alias
inline constexpr const char* kJobs = "(account_id = (SELECT id FROM me))";
// for statements that read `jobs` under the alias `j`
inline constexpr const char* kJobsAliased = "(j.account_id = (SELECT id FROM me))";
// for statements that read `files` alone
inline constexpr const char* kFiles =
    "(job_id IN (SELECT id FROM jobs WHERE account_id = (SELECT id FROM me)))";
}  // namespace scope

// The settings keys the program uses.
namespace pref {
inline constexpr const char* kAccount = "account";
inline constexpr const char* kPaused = "paused";
inline constexpr const char* kTrayTold = "tray_told";
// "1" once the credential store refused the session: a start then leaves the
// session in "session.json" until a new sign-in asks the store again.
inline constexpr const char* kKeyringRefused = "keyring_refused";
// "1" from a sign-out until the keyring has deleted its entry: a start never
// restores the session that entry may still hold.
inline constexpr const char* kKeyringStale = "keyring_stale";
// "1" from a sign-out that could not delete "session.json" (or its
// temporary file) until a start deletes them or a new session replaces the
// file: a start never restores the session they hold.
inline constexpr const char* kSessionFileSignedOut = "session_file_signed_out";
}  // namespace pref

// Binds the account (present) or unbinds (absent). Binding the id already
// bound writes nothing.
Status bind_account(QueueDb& db, const std::optional<std::string>& account_id);

// Stores "account" = id; runs on the connection its caller has locked.
Status store_account_pref(sqlite3* db, const std::string& account_id);

Status set_pref(QueueDb& db, const std::string& key, const std::string& value);

// The stored value; none when the key is missing or cannot be read.
std::optional<std::string> get_pref(QueueDb& db, const std::string& key);

}  // namespace quorilo
