/*
 * Opens the per-identity SQLite queue file and brings its schema up to date. queue_file_name picks
 * the file name. adopt_roaming_queue may first copy an older database, with its -wal and -shm
 * files, into the local folder. open_queue_db then creates the file with private modes, opens it
 * and runs run_schema, which does four things in order: it creates the base tables, adds each
 * missing column through a guarded ALTER, builds an index over a migrated column, and ends with
 * put_back_rows_in_flight. The returned QueueDb owns the connection and closes it on destruction.
 */
#include "queue/queue_db.h"

#include <array>
#include <system_error>
#include <vector>

#include "platform/private_files.h"
#include "queue/claim.h"
#include "queue/statement.h"

namespace quorilo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultIdentity = "app.quorilo.uploader";
constexpr std::string_view kIdentityPrefix = "app.quorilo.uploader.";

// Run through sqlite3_exec as one multi-statement text on every open. Every CREATE is IF NOT
// EXISTS except the temp table me, which belongs to this connection alone and so is new each time.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id INTEGER PRIMARY KEY,"
    " event_id TEXT NOT NULL,"
    " event_name TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " quality TEXT NOT NULL,"
    " created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),"
    " notified INTEGER NOT NULL DEFAULT 0,"
    " hidden INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS files ("
    " id INTEGER PRIMARY KEY,"
    " job_id INTEGER NOT NULL REFERENCES jobs(id),"
    " path TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'queued',"
    " photo_id TEXT,"
    " error TEXT,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " not_before INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(job_id, path));"
    "CREATE INDEX IF NOT EXISTS files_status ON files(status, not_before);"
    "CREATE INDEX IF NOT EXISTS files_claim ON files(status, job_id, id);"
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TEMP TABLE me (id TEXT);";

// For jobs, column is the name bound into the guard query; for files it holds the whole guard
// query.
struct Migration {
  const char* column;
  const char* statement;
};

constexpr std::array<Migration, 13> kJobMigrations{{
    {"watch_folder", "ALTER TABLE jobs ADD COLUMN watch_folder TEXT"},
    {"finished_notified", "ALTER TABLE jobs ADD COLUMN finished_notified INTEGER NOT NULL DEFAULT 0"},
    {"notified_count", "ALTER TABLE jobs ADD COLUMN notified_count INTEGER NOT NULL DEFAULT 0"},
    {"announced_count", "ALTER TABLE jobs ADD COLUMN announced_count INTEGER NOT NULL DEFAULT 0"},
    {"last_activity", "ALTER TABLE jobs ADD COLUMN last_activity INTEGER NOT NULL DEFAULT 0"},
    {"sub_event_id", "ALTER TABLE jobs ADD COLUMN sub_event_id TEXT"},
    {"sub_event_name", "ALTER TABLE jobs ADD COLUMN sub_event_name TEXT"},
    {"visibility", "ALTER TABLE jobs ADD COLUMN visibility TEXT"},
    {"audience", "ALTER TABLE jobs ADD COLUMN audience TEXT"},
    {"announced_originals", "ALTER TABLE jobs ADD COLUMN announced_originals INTEGER NOT NULL DEFAULT 0"},
    {"account_id", "ALTER TABLE jobs ADD COLUMN account_id TEXT"},
    {"stopped_watch", "ALTER TABLE jobs ADD COLUMN stopped_watch TEXT"},
    {"originals_full", "ALTER TABLE jobs ADD COLUMN originals_full INTEGER NOT NULL DEFAULT 0"},
}};

// The files table's guards name their column in the text.
constexpr std::array<Migration, 2> kFileMigrations{{
    {"SELECT 1 FROM pragma_table_info('files') WHERE name='original_sent'",
     "ALTER TABLE files ADD COLUMN original_sent INTEGER NOT NULL DEFAULT 0"},
    {"SELECT 1 FROM pragma_table_info('files') WHERE name='busy_waits'",
     "ALTER TABLE files ADD COLUMN busy_waits INTEGER NOT NULL DEFAULT 0"},
}};

// "Exists" means that the file's metadata can be read.
bool can_stat(const fs::path& path) {
  // An error from status, such as a denied permission, counts as not existing.
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  // Appends to the full native path, so "queue.sqlite" becomes "queue.sqlite-wal" rather than
  // having its extension replaced.
  return fs::path(path.native() + std::string(suffix));
}

bool copy_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

// Runs the statement when the guard finds no row.
Status migrate(sqlite3* db, const char* guard, const char* column, const char* statement) {
  // A row found means the column is present and the ALTER is skipped, so running the migrations
  // again adds nothing.
  auto present = column ? query_int64(db, guard, column) : query_int64(db, guard);
  if (!present) return present.error();
  if (present->has_value()) return {};
  if (auto added = execute(db, statement); !added) return added.error();
  return {};
}

Status run_schema(sqlite3* db) {
  char* message = nullptr;
  // sqlite3_exec may leave message null, so the connection's own message stands in; sqlite3_free
  // accepts null.
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    Error error(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return error;
  }
  for (const auto& m : kJobMigrations)
    if (auto s = migrate(db, "SELECT 1 FROM pragma_table_info('jobs') WHERE name=?1", m.column, m.statement); !s)
      return s;
  for (const auto& m : kFileMigrations)
    if (auto s = migrate(db, m.column, nullptr, m.statement); !s) return s;
  // The queue overview counts every row of every job every 2 s; this index
  // holds all it reads, so the count never touches the table. It names a
  // migrated column, so it comes after the migrations.
  if (auto r = execute(db, "CREATE INDEX IF NOT EXISTS files_job_status "
                           "ON files(job_id, status, photo_id, original_sent)");
      !r)
    return r.error();
  if (auto r = put_back_rows_in_flight(db); !r) return r.error();
  return {};
}

}  // namespace

std::string queue_file_name(std::string_view identity) {
  if (identity == kDefaultIdentity) return "queue.sqlite";
  // Strips the prefix as often as it repeats: "app.quorilo.uploader.dev:2" becomes "dev:2", and
  // the result is "queue-dev_2.sqlite".
  while (identity.substr(0, kIdentityPrefix.size()) == kIdentityPrefix)
    identity.remove_prefix(kIdentityPrefix.size());
  std::string name(identity);
  for (char& c : name)
    if (c == ':' || c == '/') c = '_';
  return "queue-" + name + ".sqlite";
}

void adopt_roaming_queue(const fs::path& roaming_dir, const fs::path& local_dir,
                         const std::string& file_name) {
  const fs::path old_file = roaming_dir / file_name;
  const fs::path new_file = local_dir / file_name;
  // Roaming and local folders that name the same place would otherwise copy the file onto itself.
  if (old_file.lexically_normal() == new_file.lexically_normal()) return;
  // An existing local database always wins, and without a roaming database there is nothing to
  // adopt.
  if (can_stat(new_file) || !can_stat(old_file)) return;
  std::error_code ec;
  fs::create_directories(new_file.parent_path(), ec);
  if (ec) return;

  // Copies made here are removed again when a later step fails, so that a new
  // database never opens beside a foreign write-ahead log.
  std::vector<fs::path> copied;
  auto abandon = [&] {
    for (const auto& p : copied) fs::remove(p, ec);
  };
  // The log files are copied first, so that when the database takes its final name its write-ahead
  // log is already beside it.
  for (std::string_view suffix : {"-wal", "-shm"}) {
    fs::path from = with_suffix(old_file, suffix);
    if (!can_stat(from)) continue;
    fs::path to = with_suffix(new_file, suffix);
    if (!copy_over(from, to)) {
      fs::remove(to, ec);
      return abandon();
    }
    copied.push_back(to);
  }
  // The database is copied under a temporary name and then renamed, so a partial copy never sits
  // at the name open_queue_db opens.
  fs::path adopting = with_suffix(new_file, ".adopting");
  if (!copy_over(old_file, adopting)) {
    fs::remove(adopting, ec);
    return abandon();
  }
  copied.push_back(adopting);
  fs::rename(adopting, new_file, ec);
  if (ec) abandon();
}

Result<std::shared_ptr<QueueDb>> open_queue_db(const fs::path& local_dir, const std::string& file_name) {
  const std::string path = (local_dir / file_name).string();
  // c_str() would end the path at the first NUL and open a different file.
  if (path.find('\0') != std::string::npos) return Error("the database path holds a NUL character");

  // SQLite would make the file with the umask's modes; its -wal and -shm files
  // take the database file's modes.
  create_private_file(path);
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // SQLITE_OPEN_NOMUTEX leaves serialisation to QueueDb's mutex; SQLITE_OPEN_EXRESCODE makes
  // errors carry extended result codes.
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned from here on, so every failure below closes the connection.
  auto db = std::make_shared<QueueDb>(raw);
  if (rc != SQLITE_OK) return raw ? sqlite_error(raw) : Error(sqlite3_errstr(rc));
  // While another connection holds the write lock, a statement waits up to 5000 ms before failing
  // as busy.
  sqlite3_busy_timeout(raw, 5000);
  // Debian's SQLite starts with foreign keys off; the queue relies on them.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
  if (auto schema = run_schema(raw); !schema) return schema.error();
  return db;
}

}  // namespace quorilo
