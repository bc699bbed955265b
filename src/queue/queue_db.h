#pragma once
// The queue database: one SQLite connection behind a mutex. A holder locks it
// for the statements of one operation and never across a wait, a network
// call or a walk of the file system.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quorilo {

class QueueDb {
 public:
  // The locked connection; the lock is released when this goes out of scope.
  class Connection {
   public:
    sqlite3* get() const { return db_; }
    operator sqlite3*() const { return db_; }

   private:
    friend class QueueDb;
    Connection(std::mutex& mutex, sqlite3* db) : lock_(mutex), db_(db) {}
    std::unique_lock<std::mutex> lock_;
    sqlite3* db_;
  };

  explicit QueueDb(sqlite3* db) : db_(db) {}
  ~QueueDb() { sqlite3_close_v2(db_); }
  QueueDb(const QueueDb&) = delete;
  QueueDb& operator=(const QueueDb&) = delete;

  Connection lock() { return Connection(mutex_, db_); }

 private:
  std::mutex mutex_;
  sqlite3* db_;
};

using QueueDbHandle = std::shared_ptr<QueueDb>;

// "queue.sqlite" for the default identity, else "queue-{}.sqlite" with the
// identity's host part, ":" and "/" made "_".
std::string queue_file_name(std::string_view identity);

// Copies an older database in from the roaming folder when the local one is
// missing. Best effort: every failure is silent and the roaming files stay.
void adopt_roaming_queue(const std::filesystem::path& roaming_dir,
                         const std::filesystem::path& local_dir, const std::string& file_name);

// Opens (creating when missing) the database, runs the schema, the column
// migrations and the start-up repair.
Result<std::shared_ptr<QueueDb>> open_queue_db(const std::filesystem::path& local_dir,
                                               const std::string& file_name);

}  // namespace quorilo
