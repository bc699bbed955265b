/*
 * Wraps the SQLite calls behind Statement: a bind keeps its error code until step() so chained
 * binds need no checks, and step() and run() turn SQLite codes into Result values.
 */
#include "queue/statement.h"

namespace quorilo {

Error sqlite_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    // A failed prepare may still leave a statement; finalising it, a no-op on null, keeps it from
    // leaking.
    sqlite3_finalize(stmt);
    return sqlite_error(db);
  }
  return Statement(db, stmt);
}

Statement& Statement::bind(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string_view's buffer need not outlive the
  // call.
  note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

Result<bool> Statement::step() {
  // The first failed bind is reported here, before any step runs with the wrong parameters.
  if (bind_rc_ != SQLITE_OK) return Error(sqlite3_errstr(bind_rc_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

Result<int64_t> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return row.error();
    if (!*row) return static_cast<int64_t>(sqlite3_changes64(db_));
  }
}

std::optional<std::string> Statement::text(int column) const {
  if (is_null(column)) return std::nullopt;
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length comes from sqlite3_column_bytes after the text call, so embedded zero bytes are
  // kept.
  return std::string(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

}  // namespace quorilo
