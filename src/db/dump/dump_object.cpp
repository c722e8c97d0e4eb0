#include "db/dump/dump_object.h"

#include <mysql.h>

#include <vector>

#include "db/catalog_reads.h"
#include "db/client_error.h"
#include "db/dump/dump_sql.h"
#include "db/show_create.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string qualified(const std::string& db, const std::string& name) { return quote_ident(db) + "." + quote_ident(name); }

// A connection with `db` selected: SHOW CREATE then writes the names of the
// database's own objects unqualified, so a view loads under another name.
Result<PooledConnection> connection_in(const Pool& pool, const std::string& db) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn;
  if (mysql_select_db(conn->mysql(), db.c_str()) != 0) return Error{mysql_error_text(conn->mysql())};
  conn->note_selected_database(db);
  return conn;
}

// A definition read from SHOW CREATE and the sql_mode it was created under.
struct Definition {
  std::string text;
  std::optional<std::string> sql_mode;
};

// SHOW CREATE `kind` on `conn`: the text in column `text_col`, the mode in
// column 1 when `with_mode`; nothing when the text is blank; the client's
// error when the statement fails.
Result<std::optional<Definition>> show_create_on(PooledConnection& conn, const std::string& kind,
                                                 const std::string& db, const std::string& name, int text_col,
                                                 bool with_mode) {
  Result<CatalogRows> rows =
      run_catalog_statement(conn, "SHOW CREATE " + kind + " " + qualified(db, name), {}, Prepare::kFresh);
  if (!rows.ok()) return rows.take_error();
  if (rows->rows.empty()) return std::optional<Definition>();
  Definition d{cell_text_at(*rows, 0, text_col), std::nullopt};
  if (!has_non_white_space(d.text)) return std::optional<Definition>();
  if (with_mode) d.sql_mode = cell_text_at(*rows, 0, 1);
  return std::optional<Definition>(std::move(d));
}

// True when information_schema lists the view or routine, whose body the
// account may still be unable to read.
Result<bool> listed(PooledConnection& conn, const std::string& kind, const std::string& db, const std::string& name) {
  Result<CatalogRows> rows =
      kind == "VIEW"
          ? run_catalog_statement(conn,
                                  "SELECT 1 FROM information_schema.VIEWS WHERE TABLE_SCHEMA=? AND TABLE_NAME=?",
                                  {db, name})
          : run_catalog_statement(conn,
                                  "SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=? AND "
                                  "ROUTINE_NAME=? AND ROUTINE_TYPE=?",
                                  {db, name, kind});
  if (!rows.ok()) return rows.take_error();
  return !rows->rows.empty();
}

// The definition of a view or routine: SHOW CREATE with the database selected,
// else what show_create_object rebuilds (without a known sql_mode) for an
// object that exists but whose text the account cannot read. An object that
// is gone (dropped after it was listed) fails with SHOW CREATE's error rather
// than becoming an empty definition.
Result<Definition> object_definition(const Pool& pool, PooledConnection& conn, const std::string& kind,
                                     const std::string& db, const std::string& name) {
  const bool routine = kind != "VIEW";
  Result<std::optional<Definition>> shown = show_create_on(conn, kind, db, name, routine ? 2 : 1, routine);
  if (shown.ok() && shown->has_value()) return **shown;
  if (!shown.ok()) {
    Result<bool> exists = listed(conn, kind, db, name);
    if (!exists.ok()) return exists.take_error();
    if (!*exists) return shown.take_error();
  }
  Result<std::string> text = show_create_object(pool, db, kind, name);
  if (!text.ok()) return text.take_error();
  return Definition{std::move(text).value(), std::nullopt};
}

bool generated(const std::string& extra) {
  const std::string e = upper_ascii(extra);
  return e.find("VIRTUAL GENERATED") != std::string::npos || e.find("STORED GENERATED") != std::string::npos ||
         e.find("PERSISTENT GENERATED") != std::string::npos || e.find("ROW START") != std::string::npos ||
         e.find("ROW END") != std::string::npos;
}

// Gathers a table's columns, in their order, into its shape.
class ShapeBuilder {
 public:
  void add(std::string name, const std::string& data_type, const std::string& extra) {
    if (generated(extra)) return;
    if (!shape_.select.empty()) shape_.select += ", ";
    shape_.select += quote_ident(name);
    // The text protocol sends a FLOAT with six digits; as a DOUBLE it comes in
    // full and loads back into the FLOAT column as the same value.
    if (lower_ascii(data_type) == "float") shape_.select += "+0e0";
    names_.push_back(std::move(name));
  }
  TableShape take() {
    shape_.names = column_list(names_);
    return std::move(shape_);
  }

 private:
  TableShape shape_;
  std::vector<std::string> names_;
};

// The shape of one table, its triggers left out.
Result<TableShape> column_plan(PooledConnection& conn, const std::string& db, const std::string& table) {
  Result<CatalogRows> rows = run_catalog_statement(
      conn,
      "SELECT COLUMN_NAME, DATA_TYPE, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=? AND TABLE_NAME=? "
      "ORDER BY ORDINAL_POSITION",
      {db, table});
  if (!rows.ok()) return rows.take_error();
  ShapeBuilder shape;
  for (size_t r = 0; r < rows->rows.size(); ++r) {
    shape.add(cell_text_at(*rows, r, 0), cell_text_at(*rows, r, 1), cell_text_at(*rows, r, 2));
  }
  return shape.take();
}

// The SELECT that reads the table's rows.
std::string rows_select(const std::string& db, const std::string& table, const TableShape& shape,
                        const DumpOptions& options) {
  std::string sql = "SELECT ";
  if (options.query_hint) sql += "/*+ QUERY_TIMEOUT(" + std::to_string(*options.query_hint) + ") */ ";
  sql += shape.select.empty() ? "*" : shape.select;
  sql += " FROM " + qualified(db, table);
  if (options.row_limit && *options.row_limit > 0) sql += " LIMIT " + std::to_string(*options.row_limit);
  return sql;
}

// Streams the rows of the SELECT whose result `m` is about to hand over into
// INSERT statements of about kDumpStatementLimit bytes each. Returns the rows
// written or the first error.
Result<uint64_t> write_rows(MYSQL* m, const std::string& table, const TableShape& shape, DumpFile& out) {
  MYSQL_RES* res = mysql_use_result(m);
  if (res == nullptr) return Error{mysql_error_text(m)};

  const unsigned n = mysql_num_fields(res);
  const MYSQL_FIELD* fields = mysql_fetch_fields(res);
  std::vector<ColumnDesc> cols(n);
  std::string head;
  {
    std::vector<std::string> names;
    for (unsigned k = 0; k < n; ++k) {
      cols[k] = ColumnDesc{static_cast<int>(fields[k].type), fields[k].flags, fields[k].length, fields[k].charsetnr};
      names.emplace_back(fields[k].name, fields[k].name_length);
    }
    head = insert_head(table, shape.select.empty() ? column_list(names) : shape.names);
  }

  uint64_t rows = 0;
  std::string stmt;
  stmt.reserve(kDumpStatementLimit + 64 * 1024);
  Status written;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    const unsigned long* lengths = mysql_fetch_lengths(res);
    if (stmt.empty()) {
      stmt = head;
    } else {
      stmt += ",\n";
    }
    stmt += '(';
    for (unsigned k = 0; k < n; ++k) {
      if (k > 0) stmt += ", ";
      sql_literal(stmt, cols[k], row[k], lengths[k]);
    }
    stmt += ')';
    ++rows;
    if (stmt.size() >= kDumpStatementLimit) {
      stmt += ";\n";
      written = out.write(stmt);
      stmt.clear();
      if (!written.ok()) break;
    }
  }
  // A failed read ends the loop as the end of the rows does; the error tells them apart.
  std::string read_error = written.ok() && mysql_errno(m) != 0 ? mysql_error_text(m) : std::string();
  mysql_free_result(res);
  if (!written.ok()) return written.take_error();
  if (!read_error.empty()) return Error{read_error};
  if (!stmt.empty()) {
    stmt += ";\n";
    if (Status s = out.write(stmt); !s.ok()) return s.take_error();
  }
  if (rows > 0) {
    if (Status s = out.write("\n"); !s.ok()) return s.take_error();
  }
  return rows;
}

Result<uint64_t> dump_rows(PooledConnection& conn, const std::string& db, const std::string& table,
                           const TableShape& shape, const DumpOptions& options, DumpFile& out) {
  const std::string sql = rows_select(db, table, shape, options);
  MYSQL* m = conn.mysql();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Error{mysql_error_text(m)};
  return write_rows(m, table, shape, out);
}

// Each trigger of the table, in the order the server fires them: `known`
// when given, else as the catalog lists them now.
Status dump_triggers(PooledConnection& conn, const std::string& db, const std::string& table,
                     const std::vector<std::string>* known, DumpFile& out) {
  std::vector<std::string> listed_now;
  if (known == nullptr) {
    Result<CatalogRows> names = run_catalog_statement(
        conn,
        "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=? AND EVENT_OBJECT_TABLE=? "
        "ORDER BY EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER",
        {db, table});
    if (!names.ok()) return names.take_error();
    for (size_t r = 0; r < names->rows.size(); ++r) listed_now.push_back(cell_text_at(*names, r, 0));
    known = &listed_now;
  }
  const uint64_t start = out.size();
  for (const std::string& name : *known) {
    Result<CatalogRows> def =
        run_catalog_statement(conn, "SHOW CREATE TRIGGER " + qualified(db, name), {}, Prepare::kFresh);
    // A trigger listed when the export began may be gone by now: the table
    // gets the triggers it has now instead.
    if (!def.ok() && known != &listed_now) {
      if (Status s = out.cut_back(start); !s.ok()) return s;
      return dump_triggers(conn, db, table, nullptr, out);
    }
    if (!def.ok()) return def.take_error();
    if (def->rows.empty()) return Error{kNoRowsText};
    std::optional<std::string> mode = cell_text_at(*def, 0, 1);
    if (Status s = out.write(trigger_form(cell_text_at(*def, 0, 2), mode)); !s.ok()) return s;
  }
  return {};
}

// Reads and drops whatever results of the last query are still to come, so
// that the connection can take the next one whichever way a dump ended.
struct PendingResults {
  MYSQL* m;
  ~PendingResults() {
    while (mysql_more_results(m) && mysql_next_result(m) == 0) {
      if (MYSQL_RES* r = mysql_use_result(m)) mysql_free_result(r);
    }
  }
};

// Sends `sql`, which begins with a SHOW CREATE TABLE, and returns the CREATE
// text of its first result. A text query, not a prepared statement: a
// prepared SHOW CREATE re-executed answers with the object as it was when
// first prepared.
Result<std::string> create_text(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Error{mysql_error_text(m)};
  MYSQL_RES* res = mysql_store_result(m);
  if (res == nullptr) return Error{mysql_errno(m) != 0 ? mysql_error_text(m) : std::string(kNoRowsText)};
  MYSQL_ROW row = mysql_fetch_row(res);
  const unsigned long* lengths = mysql_fetch_lengths(res);
  std::optional<std::string> text;
  if (row != nullptr && mysql_num_fields(res) > 1 && row[1] != nullptr) text.emplace(row[1], lengths[1]);
  mysql_free_result(res);
  if (!text) return Error{kNoRowsText};
  return std::move(*text);
}

Result<uint64_t> dump_table(const Pool& pool, const std::string& db, const std::string& name, DumpFile& out,
                            const DumpOptions& options, PooledConnection* reader) {
  std::optional<PooledConnection> own;
  if (reader == nullptr) {
    Result<PooledConnection> conn = connection_in(pool, db);
    if (!conn.ok()) return conn.take_error();
    own.emplace(std::move(conn).value());
    reader = &*own;
  }
  PooledConnection* conn = reader;
  const TableShape* shape = nullptr;
  if (options.shapes != nullptr) {
    auto found = options.shapes->find(name);
    if (found != options.shapes->end()) shape = &found->second;
  }
  // With the shape known, the CREATE text and the rows come in one round
  // trip; a failing SHOW CREATE ends the query before the SELECT runs.
  const bool at_once = shape != nullptr && !options.structure_only && conn->set_multi_statements(true).ok();
  std::string sql = "SHOW CREATE TABLE " + qualified(db, name);
  if (at_once) sql += ";\n" + rows_select(db, name, *shape, options);
  MYSQL* m = conn->mysql();
  PendingResults pending{m};
  Result<std::string> text = create_text(m, sql);
  if (!text.ok()) return text.take_error();

  if (create_text_is_view(*text)) {
    if (Status s = out.write(view_form(name, *text)); !s.ok()) return s.take_error();
    if (Status s = out.flush(); !s.ok()) return s.take_error();
    return uint64_t{0};
  }
  if (Status s = out.write(table_form(name, *text)); !s.ok()) return s.take_error();
  uint64_t rows = 0;
  if (at_once) {
    const int next = mysql_next_result(m);
    if (next > 0) return Error{mysql_error_text(m)};
    if (next < 0) return Error{kNoRowsText};
    Result<uint64_t> written = write_rows(m, name, *shape, out);
    if (!written.ok()) return written;
    rows = *written;
  } else if (!options.structure_only) {
    Result<TableShape> plan = column_plan(*conn, db, name);
    if (!plan.ok()) return plan.take_error();
    Result<uint64_t> written = dump_rows(*conn, db, name, *plan, options, out);
    if (!written.ok()) return written;
    rows = *written;
  }
  if (Status s = dump_triggers(*conn, db, name, shape != nullptr ? &shape->triggers : nullptr, out); !s.ok()) {
    return s.take_error();
  }
  if (Status s = out.flush(); !s.ok()) return s.take_error();
  return rows;
}

Result<uint64_t> dump_view_or_routine(const Pool& pool, const std::string& db, const DumpObject& object,
                                      DumpFile& out) {
  const bool view = object.kind == DumpObject::Kind::View;
  const std::string kind = view ? "VIEW" : upper_ascii(object.routine_kind);
  // The kind is spliced into SQL, so only the two routine words may get there.
  if (!view && kind != "PROCEDURE" && kind != "FUNCTION") return Error{"unsupported object kind: " + object.routine_kind};
  Result<PooledConnection> conn = connection_in(pool, db);
  if (!conn.ok()) return conn.take_error();
  Result<Definition> def = object_definition(pool, *conn, kind, db, object.name);
  if (!def.ok()) return def.take_error();
  std::string text = view ? view_form(object.name, def->text) : routine_form(kind, object.name, def->text, def->sql_mode);
  if (Status s = out.write(text); !s.ok()) return s.take_error();
  if (Status s = out.flush(); !s.ok()) return s.take_error();
  return uint64_t{0};
}

}  // namespace

std::string kind_label(const DumpObject& object) {
  switch (object.kind) {
    case DumpObject::Kind::Table: return "table";
    case DumpObject::Kind::View: return "view";
    case DumpObject::Kind::Routine: return lower_ascii(object.routine_kind);
  }
  return "";
}

Result<TableShapes> read_table_shapes(const Pool& pool, const std::string& db) {
  // One connection for both reads: a new one costs more than the trigger read.
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  Result<CatalogRows> columns = run_catalog_statement(*conn,
                                                      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, EXTRA FROM "
                                                      "information_schema.COLUMNS WHERE TABLE_SCHEMA=? ORDER BY "
                                                      "TABLE_NAME, ORDINAL_POSITION",
                                                      {db});
  // The server finds a database's triggers by the schema of their table.
  Result<CatalogRows> triggers =
      columns.ok() ? run_catalog_statement(*conn,
                                           "SELECT EVENT_OBJECT_TABLE, TRIGGER_NAME FROM information_schema.TRIGGERS "
                                           "WHERE EVENT_OBJECT_SCHEMA=? AND TRIGGER_SCHEMA=? ORDER BY "
                                           "EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER",
                                           {db, db})
                   : Result<CatalogRows>(Error{""});
  if (!columns.ok()) return columns.take_error();
  if (!triggers.ok()) return triggers.take_error();
  std::unordered_map<std::string, ShapeBuilder> shapes;
  for (size_t r = 0; r < columns->rows.size(); ++r) {
    shapes[cell_text_at(*columns, r, 0)].add(cell_text_at(*columns, r, 1), cell_text_at(*columns, r, 2),
                                              cell_text_at(*columns, r, 3));
  }
  TableShapes out;
  for (auto& [table, shape] : shapes) out.emplace(table, shape.take());
  for (size_t r = 0; r < triggers->rows.size(); ++r) {
    auto table = out.find(cell_text_at(*triggers, r, 0));
    if (table != out.end()) table->second.triggers.push_back(cell_text_at(*triggers, r, 1));
  }
  return out;
}

Result<uint64_t> dump_object(const Pool& pool, const std::string& db, const DumpObject& object, DumpFile& out,
                             const DumpOptions& options, PooledConnection* reader) {
  const uint64_t start = out.size();
  Result<uint64_t> r = object.kind == DumpObject::Kind::Table ? dump_table(pool, db, object.name, out, options, reader)
                                                               : dump_view_or_routine(pool, db, object, out);
  if (!r.ok()) {
    // Whatever the object had written goes again; a file that cannot be cut
    // back has failed and says so through out.error().
    (void)out.cut_back(start);
  }
  return r;
}

}  // namespace vdb
