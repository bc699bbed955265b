/*
 * Reads typed values from the current row of a Statement, checking each column's SQLite type
 * first; a mismatch answers 0 or the empty text, and only the first error is kept for finish() to
 * return.
 */
#include "queue/row_reader.h"

namespace quorilo {

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

bool RowReader::expect(int column, int type) {
  int actual = stmt_.type(column);
  if (actual == type) return true;
  if (!error_)
    error_ = Error("Invalid column type " + std::string(type_name(actual)) + " at index: " +
                   std::to_string(column));
  return false;
}

int64_t RowReader::integer(int column) { return expect(column, SQLITE_INTEGER) ? stmt_.int64(column) : 0; }

std::string RowReader::text(int column) {
  return expect(column, SQLITE_TEXT) ? stmt_.text_or_empty(column) : std::string();
}

std::optional<std::string> RowReader::optional_text(int column) {
  if (stmt_.is_null(column)) return std::nullopt;
  return text(column);
}

// A NULL sum reads as 0 with no error, but any other non-integer value still records a type error
// through integer().
int64_t RowReader::sum(int column) { return stmt_.is_null(column) ? 0 : integer(column); }

}  // namespace quorilo
