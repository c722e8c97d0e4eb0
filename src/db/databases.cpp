/*
 * Lists the server's databases by running one catalog statement and keeping its first column.
 */
#include "db/databases.h"

#include "db/catalog_reads.h"

namespace vdb {

Result<std::vector<std::string>> show_databases(const Pool& pool) {
  Result<CatalogRows> rows = fetch_all(pool, "SHOW DATABASES");
  if (!rows.ok()) return rows.take_error();
  return collect_first_column_strings(*rows);
}

}  // namespace vdb
