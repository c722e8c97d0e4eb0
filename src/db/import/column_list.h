// Looking inside the parenthesised column list of a CREATE TABLE or ALTER
// TABLE text without parsing SQL: the quote-aware scans that find the list and
// cut it into items, the classifier of one column definition, the bytes per
// character of the statement's character set, and putting a statement back
// together. Positions are byte offsets; the scans look for ASCII only, so they
// never cut a UTF-8 character. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vdb {

// A byte range [first, second) of a text.
using ItemRange = std::pair<size_t, size_t>;

// One classified column definition.
struct ColumnDef {
  std::string name;      // as written between the backticks
  uint32_t length = 0;   // first number in parentheses after the type; 0 when none or too large
  uint32_t bytes = 0;    // in-row size assumed for a type that is not a string kind
  bool is_string = false;  // char, varchar, binary or varbinary
};

// The index after the quoted run that opens at `text[i]` (a quote, double
// quote or backtick): a backslash escapes the next byte inside the first two,
// not inside backticks. The end of the text when the run never closes.
size_t skip_quoted_run(std::string_view text, size_t i);

// The first "(" outside quotes and the ")" that closes it, or nothing when
// there is no "(" or it never closes.
std::optional<std::pair<size_t, size_t>> find_outer_parens(std::string_view text);

// The items of a column list (the text between the parentheses), cut at the
// commas outside quotes and parentheses, white space kept. Never empty: an
// empty list gives one empty item, a trailing comma an empty last item.
std::vector<ItemRange> split_top_level_items(std::string_view list);

// True when `item`, after leading white space, starts with a backtick.
bool is_column_item(std::string_view item);

// The column definition that `item` starts with: a backticked name, white
// space and a type word; nothing otherwise.
std::optional<ColumnDef> parse_column_def(std::string_view item);

// Bytes per character (1 to 4) of the first character set the statement
// names; 4 when it names none.
int charset_bytes_per_char(std::string_view sql);

// `sql` with the text strictly between `open` and `close` replaced by `items`
// joined with single commas.
std::string join_column_list(std::string_view sql, size_t open, size_t close, const std::vector<std::string>& items);

}  // namespace vdb
