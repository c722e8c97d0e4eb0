// How the import executor reads a statement beyond the plain classifiers: past
// leading comments and into version comments, which statements only set up a
// session, which are table locks a dump brackets its data with, and which read
// other tables. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vdb {

// `statement` without leading white space and comments (--, #, /* */); a
// version comment (/*!NNNNN or /*M!NNNNNN) is opened, so its body counts as
// the statement (its closing */ stays at the end).
std::string_view statement_body(std::string_view statement);

// True for LOCK TABLE(S) and UNLOCK TABLE(S).
bool is_table_lock_statement(std::string_view body);

// True for USE and for SET of session state (variables, NAMES, user
// variables); false for SET GLOBAL/PERSIST, PASSWORD, ROLE, DEFAULT ROLE and
// TRANSACTION.
bool is_session_statement(std::string_view body);

// The database a USE names (backticks removed, doubled backticks undoubled).
std::optional<std::string> use_database(std::string_view body);

// True for CREATE TABLE ... with the keyword SELECT outside quotes (CREATE
// TABLE ... SELECT, ... AS SELECT).
bool is_create_table_select(std::string_view body);

// The table of ALTER TABLE name DISABLE KEYS / ENABLE KEYS; none otherwise.
std::optional<std::string> keys_toggle_table(std::string_view body);

// The table an INSERT or REPLACE writes, past LOW_PRIORITY, DELAYED,
// HIGH_PRIORITY, IGNORE and INTO (for db.table the table); none otherwise.
std::optional<std::string> insert_target_table(std::string_view body);

// True when `text` names a user variable (@name) outside quotes: such a
// statement reads or sets session state that lives on one connection only.
bool uses_user_variable(std::string_view text);

// True when `text` holds the word SELECT outside quotes (a SET that reads tables).
bool has_select_word(std::string_view text);

// True when a comma stands outside quotes (DROP TABLE a, b names several).
bool has_top_level_comma(std::string_view text);

}  // namespace vdb
