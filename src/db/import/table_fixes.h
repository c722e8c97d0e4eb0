// Two computed passes of the MySQL conversion over a table's column list: a
// key for an AUTO_INCREMENT column that leads none, and long CHAR/VARCHAR
// columns turned into text types when the estimated row passes 65,000 bytes.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/import/column_list.h"

namespace vdb {

// One column of the row-size estimate: its definition, its item's position
// among all items of the list, and the in-row bytes assumed for it.
struct RowColumn {
  ColumnDef def;
  size_t position = 0;
  uint64_t row_bytes = 0;
};

// `sql` with ", PRIMARY KEY (`col`)" (", KEY (`col`)" when the text already
// has a PRIMARY KEY) added at the end of the column list when the first
// AUTO_INCREMENT column leads no parenthesised key list; else unchanged.
std::string add_auto_increment_key(std::string_view sql);

// `sql` with the largest CHAR/VARCHAR columns that no key or constraint names
// turned into text or mediumtext (and their DEFAULT dropped) until the row
// estimate is 65,000 bytes or less; unchanged when it already is, or when no
// column can go. `bytes_per_char` is 1 to 4.
std::string fix_row_size(std::string_view sql, int bytes_per_char);

// The names between backticks in `text`, in order.
std::vector<std::string> collect_quoted_names(std::string_view text);

// Positions (into `columns`) of the string columns whose name is not in
// `indexed`, in column order; every string column when `indexed` is empty.
std::vector<size_t> row_size_candidates(const std::vector<RowColumn>& columns,
                                        const std::unordered_set<std::string>& indexed);

}  // namespace vdb
