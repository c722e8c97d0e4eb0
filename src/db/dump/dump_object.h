// The dump of one table, view or routine into a dump or part file: the SQL
// that drops and recreates it, a table's rows as multi-row INSERTs and its
// triggers after them. Safe from any thread; each call uses one pooled
// connection of its own and writes only the file it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/dump/dump_file.h"
#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// One entry of an export list.
struct DumpObject {
  enum class Kind { Table, View, Routine };
  Kind kind = Kind::Table;
  std::string name;
  std::string routine_kind;  // PROCEDURE or FUNCTION, as the page sent it; routines only
};

// "table", "view", or the routine's kind in lower case.
std::string kind_label(const DumpObject& object);

// What a table's rows are read with besides its CREATE text. Generated
// columns (system-versioning period columns among them) are left out of both
// lists, since the server refuses values for them; invisible columns are kept,
// which SELECT * would drop.
struct TableShape {
  std::string names;                  // the INSERT's column list
  std::string select;                 // the SELECT's expressions
  std::vector<std::string> triggers;  // the table's triggers, in the order the server fires them
};

// The shapes of one database's tables, by table name.
using TableShapes = std::unordered_map<std::string, TableShape>;

// Reads the shapes of every table and view of `db` in two catalog queries,
// rather than two queries per table; a view's shape is never
// used, as a view has no rows in a dump. Fails with the client's error text.
Result<TableShapes> read_table_shapes(const Pool& pool, const std::string& db);

struct DumpOptions {
  std::optional<int64_t> row_limit;     // rows per table; counts only when above 0
  bool structure_only = false;          // no rows
  std::optional<uint64_t> query_hint;   // QUERY_TIMEOUT hint of the row SELECT
  // Shapes read before the dump began; a table without one has its shape read
  // when it is dumped.
  const TableShapes* shapes = nullptr;
};

// Writes `object` of database `db` into `out` and flushes it. A table is read
// on `reader` when given (a connection inside the export's snapshot, with `db`
// selected), else on a connection of its own. Returns the rows written (0 for anything but a
// table's rows), or the client's or the file's error text; a failed object
// leaves nothing of itself in `out` (unless `out` itself failed, which
// out.error() then tells).
Result<uint64_t> dump_object(const Pool& pool, const std::string& db, const DumpObject& object, DumpFile& out,
                             const DumpOptions& options, PooledConnection* reader = nullptr);

}  // namespace vdb
