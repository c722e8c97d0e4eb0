// The single-statement runner: runs one SQL statement on a pooled connection,
// choosing the protocol by the statement's class, and hands every fetched row,
// rendered as texts, to a sink. A call uses only the connection it is given;
// calls on different connections may run side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/cell_render.h"
#include "db/pool.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

// Receives one statement's result while it is fetched.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // Called once for a row-returning or maintenance statement: before the first
  // row with the names of that row's result set, or after the last result set
  // when no row came (possibly with no names). Never for a plain statement.
  virtual void columns(const std::vector<std::string>& names) = 0;
  // One row, exactly as many cells as columns() named. The views live until
  // the call returns.
  virtual void row(std::span<const std::string_view> cells) = 0;
  // The same row before it is rendered, for a sink that needs more than the
  // texts (which cells are SQL NULL, the exact bytes or number). The values
  // live until the call returns; a narrower later result set passes fewer.
  virtual void row_values(std::span<const ColumnDesc> /*columns*/, std::span<const CellValue> /*values*/) {}
};

// What a statement left besides its rows.
struct StatementOutcome {
  bool returned_rows = false;          // row-returning or maintenance class
  uint64_t row_count = 0;              // rows handed to the sink
  std::optional<uint64_t> affected;    // plain statements only
};

// Runs `sql`, unchanged, on `conn`: a row-returning statement as a cached
// prepared statement (every result set of a CALL is read), a maintenance
// statement as a text query with its rows, any other as a text query whose rows
// are dropped. Returns the outcome or the client's error text; every result is
// read to its end either way, so the connection stays usable.
Result<StatementOutcome> run_statement(PooledConnection& conn, const std::string& sql, ResultSink& sink);

// As above, collected into a QueryResult with its message ("{} row(s) returned"
// or "OK — {} row(s) affected") and elapsedMs 0.
Result<QueryResult> run_statement(PooledConnection& conn, const std::string& sql);

// Sends `sql` unchanged as one text query and reads every result it yields,
// dropping rows. Returns the sum of the affected-row counts or the first error.
Result<uint64_t> run_plain_text(PooledConnection& conn, std::string_view sql);

// "N row(s) returned".
std::string rows_returned_message(uint64_t rows);

// "OK — N row(s) affected".
std::string rows_affected_message(uint64_t rows);

}  // namespace vdb
