/*
 * Members are initialised in declaration order, so the temporary folder exists before the database
 * is opened in it, and each test gets its own database and WorkerShared. The helpers insert a job
 * or file row and answer its rowid, or run one statement or query, each under its own lock of the
 * connection.
 */
#pragma once
// A real queue database in a temporary folder, with helpers to put jobs and
// rows into it and to read rows back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "queue/account.h"
#include "queue/statement.h"
#include "shared/worker_shared.h"
#include "support/file_row.h"
#include "support/temp_dir.h"

namespace quorilo::test {

class QueueFixture : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<QueueDb> db = *open_queue_db(dir.path(), "queue.sqlite");
  WorkerSharedHandle worker = std::make_shared<WorkerShared>();

  // A failed ASSERT inside this void helper ends only the helper, not the calling test.
  void bind(const char* account) { ASSERT_TRUE(bind_account(*db, account).ok()); }

  // A job of `account` (none: NULL); answers its id.
  int64_t add_job(std::optional<std::string> account = "A", std::optional<std::string> watch = std::nullopt) {
    // The lock is held across the insert and sqlite3_last_insert_rowid, so the returned id belongs
    // to this insert.
    auto conn = db->lock();
    auto done = execute(conn,
                        "INSERT INTO jobs (event_id, event_name, source, quality, account_id, watch_folder) "
                        "VALUES ('ev', 'Event', 'pics', 'hd', ?1, ?2)",
                        account, watch);
    EXPECT_TRUE(done.ok()) << (done ? "" : done.error().message());
    return sqlite3_last_insert_rowid(conn);
  }

  // A file row; answers its id.
  int64_t add_file(int64_t job, const std::string& path, const std::string& status = "queued",
                   std::optional<std::string> photo_id = std::nullopt, std::optional<std::string> error = std::nullopt,
                   int64_t attempts = 0, int64_t not_before = 0) {
    // As in add_job, the lock covers both the insert and the rowid read.
    auto conn = db->lock();
    auto done = execute(conn,
                        "INSERT INTO files (job_id, path, status, photo_id, error, attempts, not_before) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                        job, path, status, photo_id, error, attempts, not_before);
    EXPECT_TRUE(done.ok()) << (done ? "" : done.error().message());
    return sqlite3_last_insert_rowid(conn);
  }

  // A missing row is recorded as a test failure, and a default FileRow is returned so the caller
  // can go on.
  FileRow file(int64_t id) {
    auto row = read_file_row(*db, id);
    EXPECT_TRUE(row) << "no file " << id;
    return row.value_or(FileRow{});
  }

  void sql(const std::string& statement) {
    auto conn = db->lock();
    auto done = execute(conn, statement);
    ASSERT_TRUE(done.ok()) << done.error().message();
  }

  // A query that yields no row answers -1.
  int64_t count(const std::string& query) {
    auto conn = db->lock();
    return query_int64(conn, query)->value_or(-1);
  }

  // Answers nullopt both when there is no row and when the first column is NULL; tests use this to
  // check NULL columns.
  std::optional<std::string> text(const std::string& query) {
    auto conn = db->lock();
    auto stmt = Statement::prepare(conn, query);
    return *stmt->step() ? stmt->text(0) : std::nullopt;
  }
};

}  // namespace quorilo::test
