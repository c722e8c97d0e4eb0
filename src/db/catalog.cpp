/*
 * Reads a server's catalog (schemas, tables, views, routines, indexes, keys) into the program's
 * records, and builds the text that creates or drops a database without running it. A reader sends
 * one or more statements through the pool or a connection, gets CatalogRows back, and turns them
 * into records itself or through a `*_from_rows` function that needs no server. Values are bound
 * to `?`; names that must stand in the statement itself go through quote_ident. A failed statement
 * ends the call with its error, except the lock probe in table_meta. Cells are read by position or
 * by name, so each SELECT's column order must match the indexes used on its rows.
 */
#include "db/catalog.h"

#include <cctype>
#include <string_view>
#include <unordered_set>

#include "db/catalog_reads.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

// Shared by the create and the drop builder, so both refuse an empty name with the same text.
constexpr const char* kNameRequired = "database name is required";
constexpr const char* kInvalidCharsetName = "invalid charset/collation name: ";

// Narrows a view from both ends and copies only what is left; text of nothing but white space
// gives the empty string.
std::string trim(std::string_view s) {
  // The cast matters: isspace is undefined for a negative char, which a byte above 127 is where
  // char is signed.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Compares byte by byte after tolower, for the fixed keywords the server reports, such as "YES" or
// "BTREE". Names of tables and indexes are compared exactly instead.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  // Besides being quick, this keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A character set or collation goes into the statement bare, so it may only
// be a plain word.
bool is_plain_word(std::string_view s) {
  // An empty text passes, as the loop finds nothing to refuse; create_database_sql therefore tests
  // for empty before it asks.
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Folds a cell with no strict text into "", for fields where the caller need not tell the two
// apart. Where the difference counts, strict_text_at is used directly, as in routines_from_rows.
std::string strict_or_empty(const CatalogRows& rows, size_t row, int col) {
  return strict_text_at(rows, row, col).value_or("");
}

// Quotes the two parts separately, so a dot inside a name stays part of that name and does not
// split it.
std::string qualified(const std::string& db, const std::string& table) {
  return quote_ident(db) + "." + quote_ident(table);
}

// MariaDB reports a system-versioned table as 'SYSTEM VERSIONED' rather than
// 'BASE TABLE'; it is still a table the user browses and edits.
constexpr const char* kBaseTableTypes = "TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')";

}  // namespace

Result<DatabaseInfo> database_info(const Pool& pool, const std::string& db) {
  Result<CatalogRows> rows = fetch_all(
      pool,
      "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
      "WHERE SCHEMA_NAME = ?",
      {db});
  if (!rows.ok()) return rows.take_error();
  DatabaseInfo info;
  // An unknown schema is not an error: the caller gets a DatabaseInfo as default-built. The test
  // must come before the reads of row 0.
  if (rows->rows.empty()) return info;
  info.charset = strict_or_empty(*rows, 0, 0);
  info.collation = strict_or_empty(*rows, 0, 1);
  return info;
}

// Two separate statements fill the two lists; if either fails, the whole call fails and no
// half-filled catalog is returned.
Result<CharsetCatalog> charset_catalog(const Pool& pool) {
  CharsetCatalog cat;
  Result<CatalogRows> sets = fetch_all(
      pool,
      "SELECT CHARACTER_SET_NAME, DEFAULT_COLLATE_NAME FROM information_schema.CHARACTER_SETS "
      "ORDER BY CHARACTER_SET_NAME");
  if (!sets.ok()) return sets.take_error();
  for (auto& [charset, collation] : collect_text_pairs(*sets)) {
    cat.charsets.push_back(CharsetInfo{std::move(charset), std::move(collation)});
  }
  // MariaDB's uca1400 collations belong to no single character set and come
  // with a NULL one; they are kept with an empty charset.
  Result<CatalogRows> colls = fetch_all(
      pool,
      "SELECT COLLATION_NAME, CHARACTER_SET_NAME FROM information_schema.COLLATIONS "
      "ORDER BY CHARACTER_SET_NAME, COLLATION_NAME");
  if (!colls.ok()) return colls.take_error();
  // The pair is the other way round from the first query: here the collation comes first and the
  // character set second.
  for (auto& [collation, charset] : collect_text_pairs(*colls)) {
    cat.collations.push_back(CollationInfo{std::move(collation), std::move(charset)});
  }
  return cat;
}

// Builds the statement piece by piece, leaving out a clause whose text is blank so that the
// server's own default applies. With the name " shop ", character set "utf8mb4" and a blank
// collation, the result is CREATE DATABASE, the quoted name shop, then DEFAULT CHARACTER SET =
// utf8mb4. Whether the collation belongs to the character set is not checked here.
Result<std::string> create_database_sql(const std::string& name, const std::string& charset,
                                        const std::string& collation) {
  std::string_view n = trim_white_space(name);
  if (n.empty()) return Error{kNameRequired};
  std::string sql = "CREATE DATABASE " + quote_ident(n);
  std::string c(trim_white_space(charset));
  if (!c.empty()) {
    // Checked after trimming, so " latin1 " is accepted while "latin1-x" is refused for its
    // hyphen.
    if (!is_plain_word(c)) return Error{kInvalidCharsetName + c};
    sql += " DEFAULT CHARACTER SET = " + c;
  }
  std::string l(trim_white_space(collation));
  if (!l.empty()) {
    if (!is_plain_word(l)) return Error{kInvalidCharsetName + l};
    sql += " DEFAULT COLLATE = " + l;
  }
  return sql;
}

Result<std::string> drop_database_sql(const std::string& name) {
  // Not trimmed: " shop" and "shop" may both exist, and only the one named goes.
  if (name.empty()) return Error{kNameRequired};
  return "DROP DATABASE " + quote_ident(name);
}

Result<std::vector<std::string>> list_tables(const Pool& pool, const std::string& db) {
  return list_base_tables(pool, db);
}

namespace {
// One text for both overloads below, so they list the same tables in the same order. Its single
// placeholder is the schema name; views are left out by the TABLE_TYPE test.
const std::string kBaseTablesSql = std::string("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND ") +
                                   kBaseTableTypes + " ORDER BY TABLE_NAME";
}  // namespace

Result<std::vector<std::string>> list_base_tables(const Pool& pool, const std::string& db) {
  Result<CatalogRows> rows = fetch_all(pool, kBaseTablesSql, {db});
  if (!rows.ok()) return rows.take_error();
  return collect_first_column_strings(*rows);
}

// For a caller that already holds a connection: the statement runs on that one, so no second
// connection is taken from the pool.
Result<std::vector<std::string>> list_base_tables(PooledConnection& conn, const std::string& db) {
  Result<CatalogRows> rows = run_catalog_statement(conn, kBaseTablesSql, {db});
  if (!rows.ok()) return rows.take_error();
  return collect_first_column_strings(*rows);
}

// Fills the four lists in turn, each from its own statement. An error in a later one discards the
// lists already read, so a returned ObjectList is complete as far as the server answered.
Result<ObjectList> list_objects(const Pool& pool, const std::string& db) {
  ObjectList out;
  // One after the other on one connection; the first failure ends the call.
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();

  Result<CatalogRows> views = run_catalog_statement(
      *conn, "SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME", {db});
  if (!views.ok()) return views.take_error();
  out.views = collect_first_column_strings(*views);

  Result<CatalogRows> routines = run_catalog_statement(
      *conn,
      "SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = ? "
      "ORDER BY ROUTINE_NAME",
      {db});
  if (!routines.ok()) return routines.take_error();
  out.routines = routines_from_rows(*routines);

  Result<CatalogRows> triggers = run_catalog_statement(
      *conn,
      "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION FROM information_schema.TRIGGERS "
      "WHERE TRIGGER_SCHEMA = ? ORDER BY TRIGGER_NAME",
      {db});
  if (!triggers.ok()) return triggers.take_error();
  out.triggers = triggers_from_rows(*triggers);

  Result<CatalogRows> events = run_catalog_statement(
      *conn, "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ? ORDER BY EVENT_NAME", {db});
  if (!events.ok()) return events.take_error();
  out.events = event_names_from_rows(*events);
  return out;
}

// A row is skipped only when its name has no strict text. The type is read leniently and does not
// decide whether the row is kept.
std::vector<Routine> routines_from_rows(const CatalogRows& rows) {
  std::vector<Routine> out;
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    std::optional<std::string> name = strict_text_at(rows, i, 0);
    if (!name) continue;
    out.push_back(Routine{std::move(*name), cell_text_at(rows, i, 1)});
  }
  return out;
}

// Here a name that reads as empty drops the row; the other three cells are taken as they come, in
// the order of the SELECT in list_objects.
std::vector<TriggerInfo> triggers_from_rows(const CatalogRows& rows) {
  std::vector<TriggerInfo> out;
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    std::string name = cell_text_at(rows, i, 0);
    if (name.empty()) continue;
    out.push_back(TriggerInfo{std::move(name), cell_text_at(rows, i, 1), cell_text_at(rows, i, 2),
                              cell_text_at(rows, i, 3)});
  }
  return out;
}

std::vector<std::string> event_names_from_rows(const CatalogRows& rows) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    std::string name = cell_text_at(rows, i, 0);
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

// Cuts a date and time to the minute: "2024-05-01 12:34:56" has 19 characters, and the first 16
// are "2024-05-01 12:34". Shorter text, the empty one included, is only trimmed.
std::string cut_time_text(const std::string& text) {
  std::string t = trim(text);
  if (t.size() > 16) t.resize(16);
  return t;
}

Result<std::vector<TableMeta>> table_meta(const Pool& pool, const std::string& db) {
  // Which tables some session holds: a probe only, so any failure just leaves
  // every table unlocked.
  std::unordered_set<std::string> in_use;
  Result<CatalogRows> open = fetch_all(pool, "SHOW OPEN TABLES FROM " + quote_ident(db) + " WHERE In_use > 0");
  if (open.ok()) {
    for (size_t i = 0; i < open->rows.size(); ++i) {
      if (std::optional<std::string> t = strict_text_by_name(*open, i, "Table")) in_use.insert(std::move(*t));
    }
  }

  // Numbers and times are cast to text by the server, so table_metas_from_rows can parse them in
  // one way whatever their column type. A table with no update time reports its creation time in
  // that column.
  Result<CatalogRows> rows = fetch_all(
      pool,
      std::string("SELECT TABLE_NAME, IFNULL(TABLE_COMMENT,''), IFNULL(ENGINE,''), CAST(TABLE_ROWS AS CHAR), "
                  "CAST(DATA_LENGTH AS CHAR), CAST(CREATE_TIME AS CHAR), "
                  "CAST(IFNULL(UPDATE_TIME, CREATE_TIME) AS CHAR), CAST(AUTO_INCREMENT AS CHAR) "
                  "FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND ") +
          kBaseTableTypes + " ORDER BY TABLE_NAME",
      {db});
  if (!rows.ok()) return rows.take_error();
  return table_metas_from_rows(*rows, in_use);
}

// Column numbers 0 to 7 follow the SELECT in table_meta; change both together. `in_use` holds
// table names of the same database.
std::vector<TableMeta> table_metas_from_rows(const CatalogRows& rows, const std::unordered_set<std::string>& in_use) {
  std::vector<TableMeta> out;
  out.reserve(rows.rows.size());
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    TableMeta m;
    m.name = strict_or_empty(rows, i, 0);
    m.comment = strict_or_empty(rows, i, 1);
    m.engine = strict_or_empty(rows, i, 2);
    m.rows = parse_trimmed_i64(cell_text_at(rows, i, 3));
    m.dataLength = parse_trimmed_i64(cell_text_at(rows, i, 4));
    m.createTime = cut_time_text(cell_text_at(rows, i, 5));
    m.updateTime = cut_time_text(cell_text_at(rows, i, 6));
    m.autoIncrement = parse_trimmed_i64(cell_text_at(rows, i, 7));
    // The match is exact, so a name spelt in another letter case by the two statements would count
    // as not locked.
    m.locked = !in_use.empty() && in_use.count(m.name) != 0;
    out.push_back(std::move(m));
  }
  return out;
}

// Cells are fetched by the headings SHOW FULL COLUMNS gives them, so their position in the row
// does not matter.
Result<std::vector<ColumnInfo>> table_structure(const Pool& pool, const std::string& db,
                                                const std::string& table) {
  Result<CatalogRows> rows = fetch_all(pool, "SHOW FULL COLUMNS FROM " + qualified(db, table));
  if (!rows.ok()) return rows.take_error();
  std::vector<ColumnInfo> out;
  out.reserve(rows->rows.size());
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    ColumnInfo c;
    c.name = cell_text_by_name(*rows, i, "Field");
    c.dataType = cell_text_by_name(*rows, i, "Type");
    c.collation = cell_text_by_name(*rows, i, "Collation");
    // Anything but "yes", in whatever letter case, counts as not nullable.
    c.nullable = equals_ascii_ci(cell_text_by_name(*rows, i, "Null"), "yes");
    c.key = cell_text_by_name(*rows, i, "Key");
    // Read as an optional, unlike the fields around it, so that a missing default can be told from
    // an empty one.
    c.defaultValue = cell_optional_text_by_name(*rows, i, "Default");
    c.extra = cell_text_by_name(*rows, i, "Extra");
    c.comment = cell_text_by_name(*rows, i, "Comment");
    out.push_back(std::move(c));
  }
  return out;
}

// Columns keep the order of the server's rows. A table without a primary key gives an empty list,
// not an error.
Result<std::vector<std::string>> primary_key(const Pool& pool, const std::string& db, const std::string& table) {
  Result<CatalogRows> rows = fetch_all(pool, "SHOW KEYS FROM " + qualified(db, table) + " WHERE Key_name = 'PRIMARY'");
  if (!rows.ok()) return rows.take_error();
  std::vector<std::string> out;
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    if (std::optional<std::string> c = strict_text_by_name(*rows, i, "Column_name")) out.push_back(std::move(*c));
  }
  return out;
}

Result<std::vector<IndexInfo>> table_indexes(const Pool& pool, const std::string& db, const std::string& table) {
  Result<CatalogRows> rows = fetch_all(pool, "SHOW INDEX FROM " + qualified(db, table));
  if (!rows.ok()) return rows.take_error();
  return indexes_from_rows(*rows);
}

// The server sends one row per indexed column, so rows with the same Key_name are folded into one
// IndexInfo: the first row creates it and sets kind and method, later rows only add their column.
// Two rows for idx_ab with columns a and b give one entry with columns a, b. Indexes keep the
// order of their first row.
std::vector<IndexInfo> indexes_from_rows(const CatalogRows& rows) {
  std::vector<IndexInfo> out;
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    std::string key = cell_text_by_name(rows, i, "Key_name");
    // The primary key is left out here; primary_key reports it.
    if (equals_ascii_ci(key, "primary")) continue;
    std::string column = cell_text_by_name(rows, i, "Column_name");
    IndexInfo* found = nullptr;
    for (IndexInfo& e : out) {
      if (e.name == key) {
        found = &e;
        break;
      }
    }
    if (found != nullptr) {
      found->columns.push_back(std::move(column));
      continue;
    }
    std::optional<int64_t> non_unique = signed_i64_by_name(rows, i, "Non_unique");
    // When the flag does not read as an integer, its text is tried. "0" gives 0 and so a unique
    // index; " 0" is turned away by the white space test, although the parser itself would trim
    // it. Whatever cannot be read becomes 1, not unique.
    if (!non_unique) {
      std::string t = cell_text_by_name(rows, i, "Non_unique");
      std::optional<int64_t> parsed;
      if (!t.empty() && !std::isspace(static_cast<unsigned char>(t.front())) &&
          !std::isspace(static_cast<unsigned char>(t.back()))) {
        parsed = parse_trimmed_i64(t);
      }
      non_unique = parsed.value_or(1);
    }
    std::string type = cell_text_by_name(rows, i, "Index_type");
    IndexInfo e;
    e.name = std::move(key);
    e.columns.push_back(std::move(column));
    // SPATIAL and FULLTEXT are tested before uniqueness, since such indexes are not unique and
    // would otherwise end as plain INDEX.
    if (equals_ascii_ci(type, "spatial")) {
      e.kind = "SPATIAL";
    } else if (equals_ascii_ci(type, "fulltext")) {
      e.kind = "FULLTEXT";
    } else if (*non_unique == 0) {
      e.kind = "UNIQUE";
    } else {
      e.kind = "INDEX";
    }
    // With other index types using_ keeps its initial value.
    if (equals_ascii_ci(type, "btree")) {
      e.using_ = "BTREE";
    } else if (equals_ascii_ci(type, "hash")) {
      e.using_ = "HASH";
    }
    out.push_back(std::move(e));
  }
  return out;
}

Result<TableOptions> table_options(const Pool& pool, const std::string& db, const std::string& table) {
  Result<CatalogRows> rows = fetch_one(
      pool,
      "SELECT IFNULL(ENGINE,''), IFNULL(TABLE_COLLATION,''), IFNULL(TABLE_COMMENT,''), AUTO_INCREMENT "
      "FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
      {db, table});
  if (!rows.ok()) return rows.take_error();
  TableOptions o;
  o.engine = strict_or_empty(*rows, 0, 0);
  o.collation = strict_or_empty(*rows, 0, 1);
  o.comment = strict_or_empty(*rows, 0, 2);
  o.autoIncrement = any_int_at(*rows, 0, 3);
  // Takes the character set from the part of the collation before the first underscore:
  // "utf8mb4_general_ci" gives "utf8mb4". With no underscore find returns npos and substr keeps
  // the whole text, so "binary" stays "binary".
  o.charset = o.collation.substr(0, o.collation.find('_'));
  return o;
}

// KEY_COLUMN_USAGE gives one row per column and REFERENTIAL_CONSTRAINTS adds the update and delete
// rules. The IS NOT NULL test drops the rows of primary and unique keys, which reference nothing.
Result<std::vector<ForeignKeyInfo>> table_foreign_keys(const Pool& pool, const std::string& db,
                                                       const std::string& table) {
  Result<CatalogRows> rows = fetch_all(
      pool,
      "SELECT k.CONSTRAINT_NAME, k.COLUMN_NAME, IFNULL(k.REFERENCED_TABLE_SCHEMA,''), "
      "IFNULL(k.REFERENCED_TABLE_NAME,''), IFNULL(k.REFERENCED_COLUMN_NAME,''), r.UPDATE_RULE, r.DELETE_RULE "
      "FROM information_schema.KEY_COLUMN_USAGE k JOIN information_schema.REFERENTIAL_CONSTRAINTS r "
      "ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
      "WHERE k.TABLE_SCHEMA = ? AND k.TABLE_NAME = ? AND k.REFERENCED_TABLE_NAME IS NOT NULL "
      "ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION",
      {db, table});
  if (!rows.ok()) return rows.take_error();
  std::vector<ForeignKeyInfo> out;
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    std::string name = strict_or_empty(*rows, i, 0);
    std::string column = strict_or_empty(*rows, i, 1);
    std::string ref_column = strict_or_empty(*rows, i, 4);
    ForeignKeyInfo* found = nullptr;
    for (ForeignKeyInfo& e : out) {
      if (e.name == name) {
        found = &e;
        break;
      }
    }
    // Both lists grow together, so columns[n] always refers to refColumns[n]; the ORDER BY on
    // ORDINAL_POSITION puts the pairs in key order. A key (a, b) to (x, y) arrives as a-x, then
    // b-y.
    if (found != nullptr) {
      found->columns.push_back(std::move(column));
      found->refColumns.push_back(std::move(ref_column));
      continue;
    }
    ForeignKeyInfo e;
    e.name = std::move(name);
    e.columns.push_back(std::move(column));
    // The target table and the rules belong to the whole constraint, so they are taken from its
    // first row only.
    e.refSchema = strict_or_empty(*rows, i, 2);
    e.refTable = strict_or_empty(*rows, i, 3);
    e.refColumns.push_back(std::move(ref_column));
    e.onUpdate = strict_or_empty(*rows, i, 5);
    e.onDelete = strict_or_empty(*rows, i, 6);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vdb
