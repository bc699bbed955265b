/*
 * Tests the queue database layer. It covers file names derived from a server identity, creating
 * and migrating the schema, foreign keys, transactions that roll back on a failed body or commit,
 * and copying a roaming queue into a local folder. The columns helper lists a table's columns in
 * cid order, so both the column set and its declared order are checked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "queue/queue_db.h"
#include "queue/statement.h"
#include "shared/server_identity.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> columns(QueueDb& db, const std::string& table) {
  auto conn = db.lock();
  auto stmt = Statement::prepare(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  stmt->bind(1, table);
  std::vector<std::string> names;
  while (*stmt->step()) names.push_back(*stmt->text(0));
  return names;
}

TEST(QueueFileName, FromIdentity) {
  struct Case {
    const char* base;
    const char* file;
  } cases[] = {
      {"https://quorilo.com", "queue.sqlite"},
      {"https://quorilo.com///", "queue.sqlite"},
      {"http://127.0.0.1:8787", "queue-127.0.0.1_8787.sqlite"},
      {"https://staging.quorilo.com:8443/base/path/", "queue-staging.quorilo.com_8443_base_path.sqlite"},
      {"quorilo.com", "queue.sqlite"},
      {"http://localhost:8080/api/", "queue-localhost_8080_api.sqlite"},
      {"example.org", "queue-example.org.sqlite"},
  };
  for (const auto& c : cases) EXPECT_EQ(queue_file_name(server_identity(c.base)), c.file) << c.base;
  // The identity is a fixed prefix plus host:port, with the scheme and trailing slash dropped.
  EXPECT_EQ(server_identity("http://localhost:8787/"), "app.quorilo.uploader.localhost:8787");
  // A prefix that appears twice is stripped in full, leaving only "x" in the file name.
  EXPECT_EQ(queue_file_name("app.quorilo.uploader.app.quorilo.uploader.x"), "queue-x.sqlite");
}

// A fresh file gets 21 jobs columns and 10 files columns in this order, the three files_ indexes,
// and WAL journaling, whose -wal and -shm companions exist while the database is open.
TEST(OpenQueueDb, NewFileHasEveryColumnInOrderAndWal) {
  TempDir dir;
  auto db = open_queue_db(dir.path(), "queue.sqlite");
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_EQ(columns(**db, "jobs"),
            (std::vector<std::string>{"id", "event_id", "event_name", "source", "quality", "created_at",
                                      "notified", "hidden", "watch_folder", "finished_notified",
                                      "notified_count", "announced_count", "last_activity", "sub_event_id",
                                      "sub_event_name", "visibility", "audience", "announced_originals",
                                      "account_id", "stopped_watch", "originals_full"}));
  EXPECT_EQ(columns(**db, "files"),
            (std::vector<std::string>{"id", "job_id", "path", "status", "photo_id", "error", "attempts",
                                      "not_before", "original_sent", "busy_waits"}));
  auto conn = (*db)->lock();
  auto indexes = Statement::prepare(conn, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='files' "
                                          "AND name LIKE 'files_%' ORDER BY name");
  std::vector<std::string> names;
  while (*indexes->step()) names.push_back(*indexes->text(0));
  EXPECT_EQ(names, (std::vector<std::string>{"files_claim", "files_job_status", "files_status"}));
  auto mode = Statement::prepare(conn, "PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(mode->text(0), "wal");
  EXPECT_TRUE(fs::exists(dir / "queue.sqlite-wal"));
  EXPECT_TRUE(fs::exists(dir / "queue.sqlite-shm"));
}

// Job 99 does not exist, so the insert fails with SQLite's own foreign-key message.
TEST(OpenQueueDb, ForeignKeysAreEnforced) {
  TempDir dir;
  auto db = open_queue_db(dir.path(), "queue.sqlite");
  auto conn = (*db)->lock();
  auto r = execute(conn, "INSERT INTO files (job_id, path) VALUES (99, '/x.jpg')");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "FOREIGN KEY constraint failed");
}

// The old schema has 8 columns per table. Opening it adds exactly the missing ones, and the rows
// keep their attempts, not_before and error.
TEST(OpenQueueDb, OldDatabaseGetsExactlyTheMissingColumnsAndRepair) {
  TempDir dir;
  {
    sqlite3* raw = nullptr;
    sqlite3_open((dir / "queue.sqlite").c_str(), &raw);
    const char* old_schema =
        "CREATE TABLE jobs (id INTEGER PRIMARY KEY, event_id TEXT NOT NULL, event_name TEXT NOT NULL,"
        " source TEXT NOT NULL, quality TEXT NOT NULL, created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),"
        " notified INTEGER NOT NULL DEFAULT 0, hidden INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE files (id INTEGER PRIMARY KEY, job_id INTEGER NOT NULL REFERENCES jobs(id),"
        " path TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'queued', photo_id TEXT, error TEXT,"
        " attempts INTEGER NOT NULL DEFAULT 0, not_before INTEGER NOT NULL DEFAULT 0, UNIQUE(job_id, path));"
        "INSERT INTO jobs (id, event_id, event_name, source, quality) VALUES (1, 'e', 'E', 's', 'hd');"
        "INSERT INTO files (job_id, path, status, attempts, not_before, error) VALUES"
        " (1, '/a', 'sending', 3, 77, 'why'), (1, '/b', 'original_sending', 1, 5, NULL), (1, '/c', 'failed', 2, 0, 'x');";
    ASSERT_EQ(sqlite3_exec(raw, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  // Opening twice checks that the migration also runs cleanly on a file it has already upgraded.
  for (int start = 0; start < 2; ++start) {
    auto db = open_queue_db(dir.path(), "queue.sqlite");
    ASSERT_TRUE(db.ok()) << db.error().message();
    EXPECT_EQ(columns(**db, "jobs").size(), 21u);
    EXPECT_EQ(columns(**db, "files").size(), 10u);
    auto conn = (*db)->lock();
    auto stmt = Statement::prepare(conn, "SELECT status, attempts, not_before, error, busy_waits FROM files ORDER BY id");
    std::vector<std::string> rows;
    while (*stmt->step())
      rows.push_back(*stmt->text(0) + "/" + std::to_string(stmt->int64(1)) + "/" + std::to_string(stmt->int64(2)) +
                     "/" + stmt->text_or_empty(3) + "/" + std::to_string(stmt->int64(4)));
    // In-flight states are reset: sending becomes queued and original_sending becomes
    // original_waiting. The new busy_waits column reads 0.
    EXPECT_EQ(rows, (std::vector<std::string>{"queued/3/77/why/0", "original_waiting/1/5//0", "failed/2/0/x/0"}));
    // Both new jobs columns, originals_full and last_activity, read 0 on the old row.
    EXPECT_EQ(*query_int64(conn, "SELECT originals_full + last_activity FROM jobs WHERE id=1"), 0);
  }
}

// 4096 bytes of 'x' are not a database, and the open reports SQLite's message unchanged.
TEST(OpenQueueDb, ForeignFileEndsWithSqlitesMessage) {
  TempDir dir;
  test::write_file(dir / "queue.sqlite", std::string(4096, 'x'));
  auto db = open_queue_db(dir.path(), "queue.sqlite");
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message(), "file is not a database");
}

// After a failing body, autocommit is back on and the first insert is rolled back, so prefs is
// empty.
TEST(InTransaction, AFailedBodyOrCommitLeavesNoOpenTransaction) {
  TempDir dir;
  auto db = open_queue_db(dir.path(), "queue.sqlite");
  auto conn = (*db)->lock();
  auto failed = in_transaction(conn.get(), [&]() -> Result<int64_t> {
    if (auto r = execute(conn, "INSERT INTO prefs VALUES ('k', 'v')"); !r) return r;
    return execute(conn, "INSERT INTO prefs VALUES ('k', 'again')");  // duplicate key
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(sqlite3_get_autocommit(conn));
  EXPECT_EQ(*query_int64(conn, "SELECT COUNT(*) FROM prefs"), 0);

  // A deferred foreign-key violation makes the commit itself fail.
  auto commit_fails = in_transaction(conn.get(), [&]() -> Result<int64_t> {
    // With deferred foreign keys the bad insert succeeds and only COMMIT fails. The test checks
    // that this failure also rolls back and leaves no transaction open.
    if (auto r = execute(conn, "PRAGMA defer_foreign_keys=ON"); !r) return r;
    return execute(conn, "INSERT INTO files (job_id, path) VALUES (42, '/x.jpg')");
  });
  ASSERT_FALSE(commit_fails.ok());
  EXPECT_TRUE(sqlite3_get_autocommit(conn));
  EXPECT_EQ(*query_int64(conn, "SELECT COUNT(*) FROM files"), 0);
}

// open_queue_db does not create missing parent folders.
TEST(OpenQueueDb, MissingFolderFails) {
  TempDir dir;
  EXPECT_FALSE(open_queue_db(dir / "missing/deeper", "queue.sqlite").ok());
}

// Only the roaming folder is created; the local folder is left for the adoption to create.
class Adoption : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path roaming = dir / "roaming", local = dir / "local";
  void SetUp() override { fs::create_directories(roaming); }
};

// All three files arrive with their contents and the roaming copies stay. No file with the
// .adopting suffix is left in the local folder.
TEST_F(Adoption, CopiesCompanionsThenMainFileAndKeepsTheRoamingFiles) {
  for (const char* name : {"queue.sqlite", "queue.sqlite-wal", "queue.sqlite-shm"})
    test::write_file(roaming / name, name);
  adopt_roaming_queue(roaming, local, "queue.sqlite");
  for (const char* name : {"queue.sqlite", "queue.sqlite-wal", "queue.sqlite-shm"}) {
    EXPECT_EQ(test::read_file(local / name), name);
    EXPECT_TRUE(fs::exists(roaming / name));
  }
  EXPECT_FALSE(fs::exists(local / "queue.sqlite.adopting"));
}

// With no -wal in roaming, none appears locally.
TEST_F(Adoption, OnlyTheMainFileWhenThatIsAllThereIs) {
  test::write_file(roaming / "queue.sqlite", "main");
  adopt_roaming_queue(roaming, local, "queue.sqlite");
  EXPECT_EQ(test::read_file(local / "queue.sqlite"), "main");
  EXPECT_FALSE(fs::exists(local / "queue.sqlite-wal"));
}

// An existing local main file stops the adoption entirely, so even the roaming -wal is not copied.
TEST_F(Adoption, NothingWhenTheLocalFileExists) {
  test::write_file(roaming / "queue.sqlite", "old");
  test::write_file(roaming / "queue.sqlite-wal", "old wal");
  test::write_file(local / "queue.sqlite", "mine");
  adopt_roaming_queue(roaming, local, "queue.sqlite");
  EXPECT_EQ(test::read_file(local / "queue.sqlite"), "mine");
  EXPECT_FALSE(fs::exists(local / "queue.sqlite-wal"));
}

// Copying the -shm fails, so neither the main file nor the -wal that was already copied is left
// locally. The roaming -wal is untouched.
TEST_F(Adoption, UncopyableShmLeavesNoPartialCopyBehind) {
  test::write_file(roaming / "queue.sqlite", "main");
  test::write_file(roaming / "queue.sqlite-wal", "wal");
  fs::create_directories(roaming / "queue.sqlite-shm");  // a folder cannot be copied as a file
  adopt_roaming_queue(roaming, local, "queue.sqlite");
  EXPECT_FALSE(fs::exists(local / "queue.sqlite"));
  EXPECT_FALSE(fs::exists(local / "queue.sqlite-wal"));
  EXPECT_TRUE(fs::exists(roaming / "queue.sqlite-wal"));
}

// When the main copy fails, the -wal copied before it is removed again.
TEST_F(Adoption, FailedMainCopyRemovesTheCompanionsItCopied) {
  test::write_file(roaming / "queue.sqlite-wal", "wal");
  fs::create_directories(roaming / "queue.sqlite");  // a folder cannot be copied as a file
  adopt_roaming_queue(roaming, local, "queue.sqlite");
  EXPECT_FALSE(fs::exists(local / "queue.sqlite-wal"));
  EXPECT_FALSE(fs::exists(local / "queue.sqlite.adopting"));
}

}  // namespace
}  // namespace quorilo
