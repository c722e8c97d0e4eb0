/*
 * Folds a database's columns, read in one information_schema query, into one text line per table.
 * Because the rows come ordered by table, schema_summary gathers columns until the name changes,
 * has write_table_line append them, and does so once more after the loop for the last table.
 */
#include "db/schema_summary.h"

#include <vector>

#include "db/catalog_reads.h"

namespace vdb {

namespace {

// In bytes, held against the finished lines alone; columns still being gathered are not counted,
// so the text may end above it.
constexpr size_t kSummaryCap = 8000;

void write_table_line(std::string& out, const std::string& table, const std::vector<std::string>& columns) {
  // Nothing is gathered yet at the first row, nor ever for a database without columns, whose text
  // thus stays empty.
  if (columns.empty()) return;
  out += '`';
  out += table;
  out += "`(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += columns[i];
  }
  out += ")\n";
}

}  // namespace

Result<std::string> schema_summary(const Pool& pool, std::string_view database) {
  Result<CatalogRows> rows = fetch_all(pool,
                                       "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS "
                                       "WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION",
                                       {std::string(database)});
  if (!rows.ok()) return rows.take_error();
  std::string out;
  std::string table;
  std::vector<std::string> columns;
  for (size_t r = 0; r < rows->rows.size(); ++r) {
    std::string name = strict_text_at(*rows, r, 0).value_or("");
    std::string column = strict_text_at(*rows, r, 1).value_or("");
    std::string type = strict_text_at(*rows, r, 2).value_or("");
    if (name != table) {
      write_table_line(out, table, columns);
      columns.clear();
      table = std::move(name);
    }
    columns.push_back("`" + column + "` " + type);
    if (out.size() > kSummaryCap) break;
  }
  write_table_line(out, table, columns);
  return out;
}

}  // namespace vdb
