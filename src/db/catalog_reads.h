// The reading steps the catalog commands share: running one catalog statement
// as a prepared statement with bound text values, holding its rows whole, and
// reading cells strictly or leniently as text. Free functions; safe from any
// thread. A CatalogRows value belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// What the server said about one result column.
struct CatalogColumn {
  std::string name;
  int type = 0;                // protocol type code (enum_field_types)
  unsigned flags = 0;          // column flags (UNSIGNED_FLAG, ...)
  unsigned charsetnr = 0;      // 63 marks byte strings
};

// Every row of one statement, fetched whole; a cell is its text form as the
// client delivers it, or nothing for SQL NULL.
struct CatalogRows {
  std::vector<CatalogColumn> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;

  // Index of the column called `name` (exact), or -1.
  int column_index(std::string_view name) const;
};

// How a catalog statement is prepared: from the connection's statement cache,
// or afresh for this run and closed after it. SHOW CREATE must never be run a
// second time: MariaDB answers a re-executed one with the object as it was
// when prepared (a dropped or replaced view keeps its old text) and crashes
// when that view has become a table since.
enum class Prepare { kCached, kFresh };

// Runs `sql` as a prepared statement on `conn` with `params` bound as text, in
// order, and fetches every row. Returns the rows or the client's error text
// (the statement's, else the connection's).
Result<CatalogRows> run_catalog_statement(PooledConnection& conn, const std::string& sql,
                                          const std::vector<std::string>& params = {},
                                          Prepare prepare = Prepare::kCached);

// The same on one connection taken from `pool` for this statement alone.
Result<CatalogRows> fetch_all(const Pool& pool, const std::string& sql, const std::vector<std::string>& params = {},
                              Prepare prepare = Prepare::kCached);

// Runs one statement as plain text on one pooled connection, rows dropped.
// Fails with the client's error text.
Status run_plain_statement(const Pool& pool, const std::string& sql);

// Text of the "no rows" failure of a statement that must yield a row.
inline constexpr const char* kNoRowsText = "no rows returned by a query that expected to return at least one row";

// fetch_all that fails with kNoRowsText when the statement gave no row.
Result<CatalogRows> fetch_one(const Pool& pool, const std::string& sql, const std::vector<std::string>& params = {},
                              Prepare prepare = Prepare::kCached);

// Strict read: the text of a non-NULL character or text cell that is not a
// byte string and is valid UTF-8; nothing for any other cell or a bad index.
std::optional<std::string> strict_text_at(const CatalogRows& rows, size_t row, int col);
std::optional<std::string> strict_text_by_name(const CatalogRows& rows, size_t row, std::string_view name);

// Lenient read: the strict text, else the bytes of a character or binary cell
// as UTF-8 with invalid sequences replaced, else "". Never fails.
std::string cell_text_at(const CatalogRows& rows, size_t row, int col);
std::string cell_text_by_name(const CatalogRows& rows, size_t row, std::string_view name);

// Lenient read that keeps SQL NULL (and anything unreadable) as nothing.
std::optional<std::string> cell_optional_text_by_name(const CatalogRows& rows, size_t row, std::string_view name);

// A non-NULL cell of a signed integer column as its value; nothing otherwise.
std::optional<int64_t> signed_i64_by_name(const CatalogRows& rows, size_t row, std::string_view name);

// A non-NULL cell of any integer column (signed or not) when its value fits a
// signed 64-bit integer; nothing otherwise.
std::optional<int64_t> any_int_at(const CatalogRows& rows, size_t row, int col);

// White space stripped, then an optional sign and decimal digits that fit a
// signed 64-bit integer; nothing for anything else.
std::optional<int64_t> parse_trimmed_i64(std::string_view text);

// Column 0 of each row by strict read, in row order; unreadable rows skipped.
std::vector<std::string> collect_first_column_strings(const CatalogRows& rows);

// Columns 0 and 1 of each row by lenient read; rows whose first text is empty
// are skipped.
std::vector<std::pair<std::string, std::string>> collect_text_pairs(const CatalogRows& rows);

// The server's VERSION() text, or the client's error text.
Result<std::string> select_server_version(const Pool& pool);

}  // namespace vdb
