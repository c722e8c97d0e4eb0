// The compact JSON form of QueryResult records, written straight into one
// answer text while rows are fetched (no JSON tree, no per-cell record). One
// writer belongs to one call; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/run_statement.h"
#include "types/records.h"

namespace vdb {

// Writes one record, {"columns":[...],"rows":[...],"rowsAffected":...,
// "elapsedMs":...,"message":...}, at the end of `out` as a statement's rows arrive.
class QueryResultJsonWriter : public ResultSink {
 public:
  explicit QueryResultJsonWriter(std::string& out) : out_(out) {}

  void columns(const std::vector<std::string>& names) override;
  void row(std::span<const std::string_view> cells) override;

  // True once columns() named at least one column.
  bool has_columns() const { return has_columns_; }

  // Closes the rows and writes the last three members. Returns the offset in
  // `out` where those members begin, so that they can be written again.
  size_t finish(std::optional<uint64_t> rows_affected, uint64_t elapsed_ms, std::string_view message);

 private:
  std::string& out_;
  bool started_ = false;
  bool has_columns_ = false;
  bool first_row_ = true;
};

// Appends the members after `rows` and the closing brace of a record.
void append_result_tail(std::string& out, std::optional<uint64_t> rows_affected, uint64_t elapsed_ms,
                        std::string_view message);

// Appends one whole record.
void append_query_result(std::string& out, const QueryResult& r);

}  // namespace vdb
