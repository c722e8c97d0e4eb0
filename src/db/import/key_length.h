// The last computed pass of the MySQL conversion: every PRIMARY KEY, UNIQUE,
// KEY and INDEX item of a table's column list whose estimated key passes 3,072
// bytes gets prefix lengths that share the budget among its string parts,
// shortest column first. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/import/column_list.h"

namespace vdb {

// One part of an index item: a backticked column name and its prefix length.
struct KeyPart {
  std::string name;
  bool has_prefix = false;  // a parenthesised number that fits 32 bits
  uint32_t prefix = 0;
};

// The new prefix of one string part: n characters, shortened when n is below
// the column's length.
struct KeyPrefix {
  bool shortened = false;
  uint32_t n = 0;
};

// `sql` with the over-long keys of its column list rewritten; unchanged when
// no key passes 3,072 bytes. `bytes_per_char` is 1 to 4.
std::string fix_index_key_lengths(std::string_view sql, int bytes_per_char);

// Positions (into `parts`) of the parts that name a string column of `columns`.
std::vector<size_t> string_key_parts(const std::vector<KeyPart>& parts,
                                     const std::unordered_map<std::string, ColumnDef>& columns);

// One text per part, in order: a part with a new prefix as `name`(n) when
// shortened, else `name`; any other part as it was given.
std::vector<std::string> render_key_parts(const std::vector<KeyPart>& parts,
                                          const std::vector<std::optional<KeyPrefix>>& allocation);

}  // namespace vdb
