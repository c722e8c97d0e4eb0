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

// The columns a table's rows are read from and written to. Generated columns
// (system-versioning period columns among them) are left out, since the server
// refuses values for them; invisible columns are kept, which SELECT * would drop.
struct ColumnPlan {
  std::string names;   // the INSERT's column list
  std::string select;  // the SELECT's expressions
};

bool generated(const std::string& extra) {
  const std::string e = upper_ascii(extra);
  return e.find("VIRTUAL GENERATED") != std::string::npos || e.find("STORED GENERATED") != std::string::npos ||
         e.find("PERSISTENT GENERATED") != std::string::npos || e.find("ROW START") != std::string::npos ||
         e.find("ROW END") != std::string::npos;
}

Result<ColumnPlan> column_plan(PooledConnection& conn, const std::string& db, const std::string& table) {
  Result<CatalogRows> rows = run_catalog_statement(
      conn,
      "SELECT COLUMN_NAME, DATA_TYPE, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=? AND TABLE_NAME=? "
      "ORDER BY ORDINAL_POSITION",
      {db, table});
  if (!rows.ok()) return rows.take_error();
  std::vector<std::string> names;
  ColumnPlan plan;
  for (size_t r = 0; r < rows->rows.size(); ++r) {
    if (generated(cell_text_at(*rows, r, 2))) continue;
    std::string name = cell_text_at(*rows, r, 0);
    if (!plan.select.empty()) plan.select += ", ";
    plan.select += quote_ident(name);
    // The text protocol sends a FLOAT with six digits; as a DOUBLE it comes in
    // full and loads back into the FLOAT column as the same value.
    if (lower_ascii(cell_text_at(*rows, r, 1)) == "float") plan.select += "+0e0";
    names.push_back(std::move(name));
  }
  plan.names = column_list(names);
  return plan;
}

// Streams the table's rows into INSERT statements of about kDumpStatementLimit
// bytes each. Returns the rows written or the first error.
Result<uint64_t> dump_rows(PooledConnection& conn, const std::string& db, const std::string& table,
                           const ColumnPlan& plan, const DumpOptions& options, DumpFile& out) {
  std::string sql = "SELECT ";
  if (options.query_hint) sql += "/*+ QUERY_TIMEOUT(" + std::to_string(*options.query_hint) + ") */ ";
  sql += plan.select.empty() ? "*" : plan.select;
  sql += " FROM " + qualified(db, table);
  if (options.row_limit && *options.row_limit > 0) sql += " LIMIT " + std::to_string(*options.row_limit);

  MYSQL* m = conn.mysql();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Error{mysql_error_text(m)};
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
    head = insert_head(table, plan.select.empty() ? column_list(names) : plan.names);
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

// Each trigger of the table, in the order the server fires them.
Status dump_triggers(PooledConnection& conn, const std::string& db, const std::string& table, DumpFile& out) {
  Result<CatalogRows> names = run_catalog_statement(
      conn,
      "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=? AND EVENT_OBJECT_TABLE=? "
      "ORDER BY EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER",
      {db, table});
  if (!names.ok()) return names.take_error();
  for (size_t r = 0; r < names->rows.size(); ++r) {
    const std::string name = cell_text_at(*names, r, 0);
    Result<CatalogRows> def =
        run_catalog_statement(conn, "SHOW CREATE TRIGGER " + qualified(db, name), {}, Prepare::kFresh);
    if (!def.ok()) return def.take_error();
    if (def->rows.empty()) return Error{kNoRowsText};
    std::optional<std::string> mode = cell_text_at(*def, 0, 1);
    if (Status s = out.write(trigger_form(cell_text_at(*def, 0, 2), mode)); !s.ok()) return s;
  }
  return {};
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
  // SHOW CREATE is prepared afresh each time: a re-executed one answers with
  // the object as it was when first prepared.
  Result<CatalogRows> created =
      run_catalog_statement(*conn, "SHOW CREATE TABLE " + qualified(db, name), {}, Prepare::kFresh);
  if (!created.ok()) return created.take_error();
  if (created->rows.empty()) return Error{kNoRowsText};
  std::string text = cell_text_at(*created, 0, 1);

  if (create_text_is_view(text)) {
    if (Status s = out.write(view_form(name, text)); !s.ok()) return s.take_error();
    if (Status s = out.flush(); !s.ok()) return s.take_error();
    return uint64_t{0};
  }
  if (Status s = out.write(table_form(name, text)); !s.ok()) return s.take_error();
  uint64_t rows = 0;
  if (!options.structure_only) {
    Result<ColumnPlan> plan = column_plan(*conn, db, name);
    if (!plan.ok()) return plan.take_error();
    Result<uint64_t> written = dump_rows(*conn, db, name, *plan, options, out);
    if (!written.ok()) return written;
    rows = *written;
  }
  if (Status s = dump_triggers(*conn, db, name, out); !s.ok()) return s.take_error();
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
