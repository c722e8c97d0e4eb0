// The query runner's commands over a pool: running SQL text (execute,
// execute_write, execute_raw), reading a table page by page (browse) and
// counting its rows (count_rows). Each call leases one connection for its
// whole run and gives it back at the end; calls may run side by side. The
// execute commands run the user's text: their connection's session is reset
// when it goes back to the pool, and a text that leaves a transaction open is
// rolled back and answered with kTransactionLeftOpen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// The answer of a text that left a transaction open: the pool would roll it
// back when the connection returns, so the runner does, and says so.
inline constexpr const char* kTransactionLeftOpen =
    "the transaction was left open, so its changes were rolled back: put COMMIT in the same run as "
    "START TRANSACTION";

// The monotonic clock the commands time themselves with (injectable for tests).
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Runs each statement of `sql` in turn on one connection, after USE `db` when
// `db` is given. Returns the compact JSON list of QueryResult (one per statement
// with columns, then a summary of the others, or one "OK" record for no
// statements; the last record carries the call's time), or the first error.
Result<std::string> execute(const Pool& pool, std::string_view sql, const std::optional<std::string>& db,
                            const SteadyNow& now = std::chrono::steady_clock::now);

// As execute, answering one compact JSON QueryResult: the last result with
// columns, else a summary of every statement. Returns it or the first error.
Result<std::string> execute_write(const Pool& pool, std::string_view sql, const std::optional<std::string>& db,
                                  const SteadyNow& now = std::chrono::steady_clock::now);

// Sends `sql` whole, several statements allowed, as one text query. Returns the
// compact JSON QueryResult "OK" with the summed affected rows, or the error.
Result<std::string> execute_raw(const Pool& pool, std::string_view sql, const std::optional<std::string>& db,
                                const SteadyNow& now = std::chrono::steady_clock::now);

// "SELECT * FROM `db`.`table`[ WHERE w][\nORDER BY o]\nLIMIT l OFFSET f"; the
// filter and order count only when they hold something besides white space.
// ORDER BY and LIMIT start their own lines, out of reach of a line comment
// that ends the user's filter or order.
std::string browse_sql(std::string_view db, std::string_view table, const std::optional<std::string>& where,
                       const std::optional<std::string>& order_by, int64_t limit, int64_t offset);

// "SELECT COUNT(*) FROM `db`.`table`[ WHERE w]".
std::string count_rows_sql(std::string_view db, std::string_view table, const std::optional<std::string>& where);

// One page of the table as a compact JSON QueryResult (elapsedMs 0) with the
// members "nulls" and "exact" of RowLocatorSink, or the error.
Result<std::string> browse(const Pool& pool, std::string_view db, std::string_view table,
                           const std::optional<std::string>& where, const std::optional<std::string>& order_by,
                           int64_t limit, int64_t offset);

// The number of rows the filter selects (0 when the count cannot be read as an
// integer), or the error.
Result<int64_t> count_rows(const Pool& pool, std::string_view db, std::string_view table,
                           const std::optional<std::string>& where);

}  // namespace vdb
