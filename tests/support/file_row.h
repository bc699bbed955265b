#pragma once
// One file row of the queue as a test reads it back.

#include <cstdint>
#include <optional>
#include <string>

#include "queue/queue_db.h"

namespace quorilo::test {

struct FileRow {
  std::string status;
  std::optional<std::string> photo_id;
  std::optional<std::string> error;
  int64_t attempts = 0;
  int64_t not_before = 0;
  int64_t busy_waits = 0;
  int64_t original_sent = 0;
};

// The row with this file id, or with this path; none when there is none.
std::optional<FileRow> read_file_row(QueueDb& db, int64_t id);
std::optional<FileRow> read_file_row(QueueDb& db, const std::string& path);

}  // namespace quorilo::test
