#include "db/show_create.h"

#include <cctype>

#include "db/catalog_reads.h"
#include "db/run_statement.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The kind word is spliced into SHOW CREATE, so only these words may get there.
bool is_object_kind(const std::string& kind) {
  return kind == "TABLE" || kind == "VIEW" || kind == "PROCEDURE" || kind == "FUNCTION" || kind == "TRIGGER" ||
         kind == "EVENT";
}

// SHOW CREATE EVENT puts the text in its fourth column, the routine and trigger
// forms in their third, TABLE and VIEW in their second.
int create_text_column(const std::string& kind) {
  if (kind == "EVENT") return 3;
  if (kind == "PROCEDURE" || kind == "FUNCTION" || kind == "TRIGGER") return 2;
  return 1;
}

bool blank(const std::string& s) {
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The first column of the first row, or "" when there is no row.
Result<std::string> optional_first_text(const Pool& pool, const std::string& sql,
                                        const std::vector<std::string>& params) {
  Result<CatalogRows> rows = fetch_all(pool, sql, params);
  if (!rows.ok()) return rows.take_error();
  if (rows->rows.empty()) return std::string();
  return cell_text_at(*rows, 0, 0);
}

// SHOW CREATE VIEW qualifies the view's tables by their database unless it is
// the selected one, so its text would hang on whatever an earlier command left
// selected on the leased connection. Selecting the object's own database first
// gives one text on every connection, which also reads the same when it is
// run again in another database.
Result<CatalogRows> show_create_rows(const Pool& pool, const std::string& db, const std::string& sql) {
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) return conn.take_error();
  Result<uint64_t> use = run_plain_text(*conn, "USE " + quote_ident(db));
  if (!use.ok()) return use.take_error();
  conn->note_selected_database(db);
  // Never from the statement cache: a SHOW CREATE prepared once answers with
  // the text of its first run, and MariaDB 10.11 crashes running it again
  // after the view became a table.
  Result<CatalogRows> rows = run_catalog_statement(*conn, sql, {}, Prepare::kFresh);
  if (rows.ok() && rows->rows.empty()) return Error{kNoRowsText};
  return rows;
}

}  // namespace

Result<std::string> show_create_object(const Pool& pool, const std::string& db, const std::string& kind,
                                       const std::string& name) {
  const std::string kind_upper = upper_ascii(kind);
  if (!is_object_kind(kind_upper)) return Error{"unsupported object kind: " + kind};

  const std::string sql =
      "SHOW CREATE " + kind_upper + " " + quote_ident(db) + "." + quote_ident(name);
  Result<CatalogRows> rows = show_create_rows(pool, db, sql);
  if (rows.ok()) {
    std::string text = cell_text_at(*rows, 0, create_text_column(kind_upper));
    if (!blank(text)) return text;
  }
  // SHOW CREATE failed or gave nothing (no right to the body, a missing object):
  // its error is not the answer; views and routines are rebuilt instead.
  if (kind_upper == "VIEW") {
    Result<std::string> body = optional_first_text(
        pool, "SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA=? AND TABLE_NAME=?",
        {db, name});
    if (!body.ok()) return body;
    return "CREATE OR REPLACE VIEW " + quote_ident(name) + " AS " + *body;
  }
  if (kind_upper == "PROCEDURE" || kind_upper == "FUNCTION") {
    Result<std::string> body = optional_first_text(pool,
                                                   "SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES "
                                                   "WHERE ROUTINE_SCHEMA=? AND ROUTINE_NAME=? AND ROUTINE_TYPE=?",
                                                   {db, name, kind_upper});
    if (!body.ok()) return body;
    return "CREATE " + kind_upper + " " + quote_ident(name) + "()\n" + *body;
  }
  return std::string();
}

}  // namespace vdb
