/*
 * Keeps the bound account id in the table `me`, mirrors it into the "account" pref, and reads and
 * writes other prefs. bind_account takes the queue's lock and compares the wanted id with the
 * bound one. Only on a change does it clear `me`, insert the new id and hand unowned jobs to it.
 * The helpers without a QueueDb run on a connection their caller has already locked.
 */
#include "queue/account.h"

#include "queue/statement.h"

namespace quorilo {

namespace {

// The bound account id; none when nothing is bound.
Result<std::optional<std::string>> bound_account(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT id FROM me");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  // No row in `me` means nothing is bound.
  if (!*row) return std::optional<std::string>();
  if (stmt->type(0) != SQLITE_TEXT) return Error("the bound account id is not text");
  return stmt->text(0);
}

// Turns a row-count result into a plain status, dropping the count.
Status done(const Result<int64_t>& r) { return r ? Status() : Status(r.error()); }

}  // namespace

Status store_account_pref(sqlite3* db, const std::string& account_id) {
  return done(execute(db,
                      "INSERT INTO prefs (key, value) VALUES ('account', ?1) "
                      "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                      account_id));
}

Status bind_account(QueueDb& queue, const std::optional<std::string>& account_id) {
  auto db = queue.lock();
  auto bound = bound_account(db);
  if (!bound) return bound.error();
  if (bound->has_value() && account_id && **bound == *account_id) return {};
  // Already unbound: only an "account" pref that may remain is removed, and `me` stays empty.
  if (!bound->has_value() && !account_id) return done(execute(db, "DELETE FROM prefs WHERE key='account'"));

  if (auto r = execute(db, "DELETE FROM me"); !r) return r.error();
  if (!account_id) return done(execute(db, "DELETE FROM prefs WHERE key='account'"));
  // A different id replaces the old one, as `me` was emptied just above.
  if (auto r = execute(db, "INSERT INTO me (id) VALUES (?1)", *account_id); !r) return r.error();
  // Jobs stored with no account take the new one, so the scoping predicates, which compare with
  // `me`, see them from now on.
  if (auto r = execute(db, "UPDATE jobs SET account_id=?1 WHERE account_id IS NULL", *account_id); !r)
    return r.error();
  return store_account_pref(db, *account_id);
}

Status set_pref(QueueDb& queue, const std::string& key, const std::string& value) {
  auto db = queue.lock();
  return done(execute(db,
                      "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                      "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                      key, value));
}

std::optional<std::string> get_pref(QueueDb& queue, const std::string& key) {
  auto db = queue.lock();
  auto stmt = Statement::prepare(db, "SELECT value FROM prefs WHERE key=?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, key);
  auto row = stmt->step();
  // A failed step reads the same as a missing key, as a failed prepare does above.
  if (!row || !*row) return std::nullopt;
  return stmt->text(0);
}

}  // namespace quorilo
