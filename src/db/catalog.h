// The catalog of a connected server: databases, character sets, tables and
// their columns, keys, indexes, options and foreign keys, and the other object
// lists. Every statement is prepared, names escaped and values bound; only
// CREATE/DROP DATABASE run as plain statements. Free functions; safe from any
// thread, each call on its own pooled connections.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "db/pool.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

struct CatalogRows;

// Default character set and collation of `db`; both "" when the server lists
// no such database. Fails with the client's error text.
Result<DatabaseInfo> database_info(const Pool& pool, const std::string& db);

// Every character set (by name) and collation (grouped by character set, then
// by name). Fails with the client's error text of either statement.
Result<CharsetCatalog> charset_catalog(const Pool& pool);

// The CREATE DATABASE text for `name` with the optional character set and
// collation clauses, all three trimmed of Unicode white space. Fails with "database name is required" or
// "invalid charset/collation name: VALUE".
Result<std::string> create_database_sql(const std::string& name, const std::string& charset,
                                        const std::string& collation);

// The DROP DATABASE text for exactly `name` (never trimmed), or "database name
// is required" for the empty name.
Result<std::string> drop_database_sql(const std::string& name);

// Names of the base tables of `db` (system-versioned ones included), by name.
Result<std::vector<std::string>> list_tables(const Pool& pool, const std::string& db);

// The same list, as the importer and the sync ask for it: the base tables of
// `db` in name order (empty for a database that does not exist), or the
// client's error text.
Result<std::vector<std::string>> list_base_tables(const Pool& pool, const std::string& db);
// The same, on a connection the caller holds.
Result<std::vector<std::string>> list_base_tables(PooledConnection& conn, const std::string& db);

// Views, routines, triggers and events of `db`, each list in name order; the
// first failing statement fails the whole call.
Result<ObjectList> list_objects(const Pool& pool, const std::string& db);

// The facts of every base table of `db`, by name, with the lock flag of the
// tables that some session has in use. Fails with the table query's error text.
Result<std::vector<TableMeta>> table_meta(const Pool& pool, const std::string& db);

// The columns of `db`.`table` in table order, or the server's error text.
Result<std::vector<ColumnInfo>> table_structure(const Pool& pool, const std::string& db, const std::string& table);

// The primary-key columns in key order (empty without a key), or the server's error text.
Result<std::vector<std::string>> primary_key(const Pool& pool, const std::string& db, const std::string& table);

// The indexes but the primary key, grouped by index in the server's order.
Result<std::vector<IndexInfo>> table_indexes(const Pool& pool, const std::string& db, const std::string& table);

// Engine, character set, collation, comment and next auto-increment value of a
// table or view. Fails with the "no rows returned ..." text when there is none.
Result<TableOptions> table_options(const Pool& pool, const std::string& db, const std::string& table);

// The foreign keys of `db`.`table`, grouped by constraint in name order.
Result<std::vector<ForeignKeyInfo>> table_foreign_keys(const Pool& pool, const std::string& db,
                                                       const std::string& table);

// The row readings of the commands above, apart from their statements so that
// rows no real catalog yields can be tried too. None fails: an unreadable cell
// becomes "" or none, or leaves its row out, as each says.

// TableMeta of each row of the table_meta query; `locked` when `in_use` holds
// the name exactly.
std::vector<TableMeta> table_metas_from_rows(const CatalogRows& rows, const std::unordered_set<std::string>& in_use);

// SHOW INDEX rows grouped by index, the primary key left out.
std::vector<IndexInfo> indexes_from_rows(const CatalogRows& rows);

// (name, type) rows; a row whose name is not text is left out.
std::vector<Routine> routines_from_rows(const CatalogRows& rows);

// (name, table, timing, event) rows; a row whose name reads as "" is left out.
std::vector<TriggerInfo> triggers_from_rows(const CatalogRows& rows);

// Event names; a row whose name reads as "" is left out.
std::vector<std::string> event_names_from_rows(const CatalogRows& rows);

// The first 16 characters of a server time text, white space stripped
// ("2024-05-01 08:09:10" gives "2024-05-01 08:09").
std::string cut_time_text(const std::string& text);

}  // namespace vdb
