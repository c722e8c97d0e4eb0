// Small text operations on SQL that the native half builds or runs: identifier
// quoting, statement splitting and the statement classes that decide how a
// statement is run. Texts are UTF-8; "white space" is every code point with the
// Unicode White_Space property. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vdb {

// `name` with every backtick doubled, ready to stand between backticks.
std::string escape_ident(std::string_view name);

// `name` between backticks with every backtick inside doubled.
std::string quote_ident(std::string_view name);

// Cuts `sql` at the semicolons outside quotes ('...', "...", `...`; a backslash
// escapes inside the first two, a doubled quote stands for itself) and outside
// comments ("-- " and "#" to the end of the line, "/* */" with its "/*!" and
// "/*M!" forms), which stay in the pieces. Pieces are views into `sql`,
// untrimmed, in order; pieces of only white space and comments (executable
// ones aside) are dropped. Never fails.
std::vector<std::string_view> split_statements(std::string_view sql);

// `text` without white space at either end (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// True when `text` holds at least one code point that is not white space.
bool has_non_white_space(std::string_view text);

// Byte length of the white space code point that starts at `text[i]`, or 0
// (also at or past the end).
size_t white_space_length_at(std::string_view text, size_t i);

// True when the first word of `statement` (ASCII letters upper-cased) is SELECT,
// SHOW, DESC, DESCRIBE, EXPLAIN, WITH, CALL, TABLE or VALUES.
bool returns_rows(std::string_view statement);

// True when the first word of `statement` is CHECK, REPAIR, ANALYZE, OPTIMIZE or
// CHECKSUM (ASCII letters upper-cased).
bool is_maintenance_statement(std::string_view statement);

}  // namespace vdb
