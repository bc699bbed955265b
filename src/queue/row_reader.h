#pragma once
// Typed reads of one result row. A column of another type than expected is
// an error; the first one is kept and answered by finish().

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queue/statement.h"
#include "runtime/result.h"

namespace quorilo {

class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  int64_t integer(int column);
  std::string text(int column);
  std::optional<std::string> optional_text(int column);
  // An aggregate: NULL (a sum over no rows) reads as 0.
  int64_t sum(int column);

  template <class T>
  Result<T> finish(T value) {
    if (error_) return *error_;
    return value;
  }

 private:
  bool expect(int column, int type);

  const Statement& stmt_;
  std::optional<Error> error_;
};

// Reads every row of the statement with `read` (a row -> Result<T>); the
// first row that cannot be read ends it with that error, no partial list.
template <class T, class Read>
Result<std::vector<T>> read_all(Statement& stmt, Read read) {
  std::vector<T> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.error();
    if (!*row) return rows;
    Result<T> item = read(stmt);
    if (!item) return item.error();
    rows.push_back(std::move(*item));
  }
}

}  // namespace quorilo
