#include "db/show_create.h"

#include <cctype>

#include "db/catalog_reads.h"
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

}  // namespace

Result<std::string> show_create_object(const Pool& pool, const std::string& db, const std::string& kind,
                                       const std::string& name) {
  const std::string kind_upper = upper_ascii(kind);
  if (!is_object_kind(kind_upper)) return Error{"unsupported object kind: " + kind};

  const std::string sql =
      "SHOW CREATE " + kind_upper + " " + quote_ident(db) + "." + quote_ident(name);
  Result<CatalogRows> rows = fetch_one(pool, sql, {}, Prepare::kFresh);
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
