// The text of an SQL dump file: its header and trailer, the literal of one
// cell, column lists, and the statements that recreate one object. Everything
// a dump loads back with depends on these texts, so they are kept together and
// free of any server or file. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cell_render.h"

namespace vdb {

// An INSERT statement is closed once it reaches this many bytes (a single row
// longer than this still forms one statement).
inline constexpr size_t kDumpStatementLimit = 524'288;

// The byte-order mark, the header comment, `note` (comment lines, may be
// empty) and the session settings the dump's literals rely on, ending with an
// empty line. Line breaks in `database` are written as blanks so the name
// cannot end the comment. Never fails.
std::string dump_header(std::string_view database, uint64_t total, std::string_view note = {});

// The statements that undo the header's settings; the last text of a dump. Never fails.
std::string dump_trailer();

// Appends the SQL literal of one cell to `out`: NULL when `bytes` is null;
// "0x" and every byte in lower-case hex for BIT; "_binary " and the bytes
// between single quotes with NUL, line feed, carriage return, quote, backslash,
// double quote and Ctrl-Z escaped for GEOMETRY and byte-string values that are
// not valid UTF-8; otherwise the bytes between single quotes with the first
// five of those escaped. The bytes are the cell as the text protocol sends it.
// Never fails.
void sql_literal(std::string& out, const ColumnDesc& column, const char* bytes, size_t length);

// Each name between backticks, backticks inside doubled, in order. Never fails.
std::vector<std::string> quote_column_names(const std::vector<std::string>& names);

// The quoted names joined by ", ": the column list of the dump's INSERTs. Never fails.
std::string column_list(const std::vector<std::string>& names);

// "INSERT INTO `table` (column list) VALUES" and a line feed. Never fails.
std::string insert_head(std::string_view table, std::string_view column_list);

// The text of a table's structure: DROP TABLE, the CREATE text, an empty line. Never fails.
std::string table_form(std::string_view name, std::string_view create_text);

// The text of a view: DROP VIEW, the definition, an empty line. Never fails.
std::string view_form(std::string_view name, std::string_view definition);

// The text of a routine: DROP, then the definition between DELIMITER lines with
// ";;" on a line of its own, run under `sql_mode` when known and the mode
// restored after. `kind` is PROCEDURE or FUNCTION. Never fails.
std::string routine_form(std::string_view kind, std::string_view name, std::string_view definition,
                         const std::optional<std::string>& sql_mode);

// The text of one trigger: its definition between DELIMITER lines under its
// `sql_mode`, as routine_form, without a DROP (dropping the table dropped it). Never fails.
std::string trigger_form(std::string_view definition, const std::optional<std::string>& sql_mode);

// True when a SHOW CREATE TABLE text (leading white space and letter case
// ignored) defines a view rather than a table. Never fails.
bool create_text_is_view(std::string_view create_text);

// The views in the order to create them: each after the views of `views` that
// its definition names, otherwise in the given order. `uses[i]` lists the
// indexes in `views` that view i refers to. A cycle keeps the given order for
// the views caught in it. Never fails.
std::vector<size_t> view_creation_order(size_t count, const std::vector<std::vector<size_t>>& uses);

// The names of `database`'s objects that `definition` (as information_schema
// holds a view's, every table written `db`.`name`) refers to, in order of
// appearance, repeats kept. Never fails.
std::vector<std::string> names_in_definition(std::string_view definition, std::string_view database);

}  // namespace vdb
