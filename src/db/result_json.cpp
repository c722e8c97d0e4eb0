/*
 * Appends query results as compact JSON to the caller's string, row by row or from a finished
 * record. When streaming, columns() opens the object, row() adds one array per row and finish()
 * closes it, in that order. Both routes end in append_result_tail, so their members match.
 */
#include "db/result_json.h"

#include <charconv>

#include "types/json.h"

namespace vdb {

namespace {

void append_uint(std::string& out, uint64_t n) {
  // The largest uint64_t has 20 digits, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_string_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t k = 0; k < list.size(); ++k) {
    if (k > 0) out += ',';
    append_json_string(out, list[k]);
  }
  out += ']';
}

}  // namespace

void QueryResultJsonWriter::columns(const std::vector<std::string>& names) {
  out_ += "{\"columns\":";
  append_string_list(out_, names);
  out_ += ",\"rows\":[";
  started_ = true;
  has_columns_ = !names.empty();
}

void QueryResultJsonWriter::row(std::span<const std::string_view> cells) {
  if (!first_row_) out_ += ',';
  first_row_ = false;
  out_ += '[';
  for (size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) out_ += ',';
    append_json_string(out_, cells[k]);
  }
  out_ += ']';
}

size_t QueryResultJsonWriter::finish(std::optional<uint64_t> rows_affected, uint64_t elapsed_ms,
                                     std::string_view message) {
  // A statement that only reports affected rows never calls columns(), so the record is opened
  // here with no columns.
  if (!started_) columns({});
  out_ += ']';
  // Taken after the bracket that closes the rows: cut the text back to here and append_result_tail
  // can write a new tail.
  const size_t tail = out_.size();
  append_result_tail(out_, rows_affected, elapsed_ms, message);
  return tail;
}

void append_result_tail(std::string& out, std::optional<uint64_t> rows_affected, uint64_t elapsed_ms,
                        std::string_view message) {
  out += ",\"rowsAffected\":";
  if (rows_affected.has_value()) {
    append_uint(out, *rows_affected);
  } else {
    out += "null";
  }
  out += ",\"elapsedMs\":";
  append_uint(out, elapsed_ms);
  out += ",\"message\":";
  append_json_string(out, message);
  out += '}';
}

void append_query_result(std::string& out, const QueryResult& r) {
  out += "{\"columns\":";
  append_string_list(out, r.columns);
  out += ",\"rows\":[";
  for (size_t i = 0; i < r.rows.size(); ++i) {
    if (i > 0) out += ',';
    append_string_list(out, r.rows[i]);
  }
  out += ']';
  append_result_tail(out, r.rowsAffected, r.elapsedMs, r.message);
}

}  // namespace vdb
