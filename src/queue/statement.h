#pragma once
// A prepared SQLite statement that is finalised when it goes out of scope,
// and the small helpers every queue statement uses: run a statement with
// bound values, read one value, run a body inside a transaction.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/result.h"

namespace quorilo {

// SQLite's message for the connection's latest failure.
Error sqlite_error(sqlite3* db);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_rc_(other.bind_rc_) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::string>& value);

  // Binds the values to ?1, ?2, … in order.
  template <class... Args>
  Statement& bind_all(const Args&... values) {
    [[maybe_unused]] int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end; answers the number of rows changed.
  Result<int64_t> run();
  // Makes the statement ready to be bound and run again.
  void reset() {
    sqlite3_reset(stmt_);
    bind_rc_ = SQLITE_OK;
  }

  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  // The column's text; none for NULL.
  std::optional<std::string> text(int column) const;
  // The column's text; the empty text for NULL.
  std::string text_or_empty(int column) const { return text(column).value_or(std::string()); }
  int type(int column) const { return sqlite3_column_type(stmt_, column); }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note_bind(int rc) {
    if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_rc_ = SQLITE_OK;
};

// Prepares, binds, runs and finalises one statement; answers the rows changed.
template <class... Args>
Result<int64_t> execute(sqlite3* db, std::string_view sql, const Args&... values) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(values...);
  return stmt->run();
}

// The first row's first column as an integer; none when there is no row
// (NULL reads as 0, as an aggregate over no rows should).
template <class... Args>
Result<std::optional<int64_t>> query_int64(sqlite3* db, std::string_view sql, const Args&... values) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(values...);
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(stmt->int64(0));
}

// Runs `body` between "BEGIN DEFERRED" and "COMMIT". When the body or the
// commit fails, the transaction is rolled back so the shared connection is
// never left inside it.
template <class F>
auto in_transaction(sqlite3* db, F body) -> decltype(body()) {
  if (auto begun = execute(db, "BEGIN DEFERRED"); !begun) return begun.error();
  auto result = body();
  if (result.ok()) {
    if (auto committed = execute(db, "COMMIT"); !committed) {
      Error error = committed.error();
      if (!sqlite3_get_autocommit(db)) (void)execute(db, "ROLLBACK");
      return error;
    }
  } else if (!sqlite3_get_autocommit(db)) {
    (void)execute(db, "ROLLBACK");
  }
  return result;
}

}  // namespace quorilo
