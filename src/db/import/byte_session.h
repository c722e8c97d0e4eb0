// Loading a table block's rows in a binary session. The server reads a
// statement in the connection's client character set: under utf8mb4 it scans
// every string literal for multi-byte characters and converts each value to
// its column's character set, which costs it more than the rows themselves on
// wide or latin1 tables. Under the binary character set it takes the bytes as
// they come. For an INSERT of literal tuples the two give the same row when
// every string literal is ASCII (the same bytes in any ASCII-safe character
// set) or goes to a binary column (BLOB, BINARY, VARBINARY store bytes
// unconverted either way); such a statement may be sent in a binary session.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdb {

// One column of a table as its CREATE TABLE gives it.
struct ByteColumn {
  std::string name;     // as written between the backticks
  bool binary = false;  // a byte type: BINARY, VARBINARY or a BLOB
};

// The columns of a CREATE TABLE text, in order, as an INSERT without a column
// list fills them; none when the list cannot be read or holds an invisible
// column (which such an INSERT skips).
std::optional<std::vector<ByteColumn>> create_table_columns(std::string_view create);

// True when `statement` (INSERT or REPLACE ... VALUES) holds tuples of literals
// only and loads the same rows in a binary session as in an ASCII-safe one:
// every string literal is ASCII, or is in single quotes and either has the
// _binary introducer or no introducer and a binary column in `columns`.
// `columns` may be null when the table is unknown; then only ASCII and
// _binary literals qualify.
bool loads_same_in_binary_session(std::string_view statement, const std::vector<ByteColumn>* columns);

// True when a session with these settings reads a statement's ASCII bytes as
// ASCII and splits quoted literals as the check above does: a client
// character set in which no multi-byte character holds an ASCII byte, and no
// sql_mode that changes what a quote or backslash means.
bool byte_safe_session(std::string_view client_charset, std::string_view connection_charset,
                       std::string_view sql_mode);

}  // namespace vdb
