/*
 * Reads one row of the queue's files table back for tests, either by id or by path, through one
 * shared query. A failed prepare, a failed step and a missing row all give no value. The key is
 * bound as ?1, and the column name spliced into the SQL is only ever one of the two fixed
 * literals.
 */
#include "support/file_row.h"

#include "queue/statement.h"

namespace quorilo::test {

namespace {

template <class Key>
std::optional<FileRow> read_row(QueueDb& db, const char* key_column, const Key& key) {
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn, std::string("SELECT status, photo_id, error, attempts, not_before, "
                                                   "busy_waits, original_sent FROM files WHERE ") +
                                           key_column + "=?1");
  if (!stmt) return std::nullopt;
  stmt->bind_all(key);
  auto found = stmt->step();
  if (!found || !*found) return std::nullopt;
  return FileRow{stmt->text_or_empty(0), stmt->text(1),  stmt->text(2), stmt->int64(3),
                 stmt->int64(4),         stmt->int64(5), stmt->int64(6)};
}

}  // namespace

std::optional<FileRow> read_file_row(QueueDb& db, int64_t id) { return read_row(db, "id", id); }

std::optional<FileRow> read_file_row(QueueDb& db, const std::string& path) { return read_row(db, "path", path); }

}  // namespace quorilo::test
