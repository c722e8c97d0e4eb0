/*
 * Rewrites a CREATE TABLE text in two independent passes, each returning its input unchanged when
 * it finds nothing to do. Both locate the outer parentheses first, so table options after the
 * closing one are not taken for columns. The key pass searches the column list as text and appends
 * one item. The row-size pass splits the list into items, adds up an estimate, picks the widest
 * unindexed string columns, edits their items with the patterns below and joins the list again.
 */
#include "db/import/table_fixes.h"

#include <algorithm>

#include "db/import/patterns.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

using convert_detail::compile_pattern;

// No comma or backtick may stand between the name and AUTO_INCREMENT, so a match cannot start at
// one column and end in the next.
VDB_CONVERT_PATTERN(auto_increment_pattern, "(?i)`([^`]+)`[^,`]*?\\bAUTO_INCREMENT\\b")
VDB_CONVERT_PATTERN(quoted_name_pattern, "`([^`]+)`")
VDB_CONVERT_PATTERN(char_column_pattern,
                    "(?i)(`[^`]+`\\s+)(?:var)?char\\s*\\(\\s*\\d+\\s*\\)(\\s+character\\s+set\\s+[A-Za-z0-9_]+)?"
                    "(\\s+collate\\s+[A-Za-z0-9_]+)?")
VDB_CONVERT_PATTERN(default_value_pattern,
                    "(?i)\\s+default\\s+(?:'(?:[^'\\\\]|\\\\.|'')*'|\"(?:[^\"\\\\]|\\\\.|\"\")*\"|[^\\s,]+)")

constexpr uint64_t kRowLimit = 65000;

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// The key goes in just before the outer closing parenthesis, as the last item of the list.
std::string add_auto_increment_key(std::string_view sql) {
  const std::string upper = upper_ascii(sql);
  if (upper.find("AUTO_INCREMENT") == std::string::npos) return std::string(sql);
  const auto parens = find_outer_parens(sql);
  if (!parens) return std::string(sql);
  const auto [open, close] = *parens;
  const std::string_view body = sql.substr(open + 1, close - open - 1);

  re2::StringPiece col_piece;
  if (!RE2::PartialMatch(re2::StringPiece(body.data(), body.size()), auto_increment_pattern(), &col_piece)) {
    return std::string(sql);
  }
  const std::string col(col_piece.data(), col_piece.size());
  const std::string needle = "`" + col + "`";
  // Looks for the column at the head of a parenthesised list: in (`id`, `x`) it leads, in (`x`,
  // `id`) a comma precedes it and the search goes on. The table's own opening parenthesis is
  // outside `body`, so a first column is not mistaken for a leading one.
  for (size_t at = body.find(needle); at != std::string_view::npos; at = body.find(needle, at + needle.size())) {
    size_t k = at;
    while (k > 0 && is_ascii_space(body[k - 1])) --k;
    const bool led = k > 0 && body[k - 1] == '(';
    const std::string_view rest = trim_white_space(body.substr(at + needle.size()));
    if (rest.empty()) continue;
    if (led && (rest[0] == ',' || rest[0] == ')')) return std::string(sql);
  }
  // A table can have only one primary key, so a second one would make the statement fail.
  const char* keyword = upper.find("PRIMARY KEY") != std::string::npos ? "KEY" : "PRIMARY KEY";
  std::string out(sql.substr(0, close));
  out += ", ";
  out += keyword;
  out += " (`" + col + "`)";
  out.append(sql.substr(close));
  return out;
}

std::vector<std::string> collect_quoted_names(std::string_view text) {
  std::vector<std::string> names;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece name;
  while (RE2::FindAndConsume(&input, quoted_name_pattern(), &name)) names.emplace_back(name.data(), name.size());
  return names;
}

// MySQL refuses a TEXT column in a key without a prefix length, so indexed columns must keep their
// type.
std::vector<size_t> row_size_candidates(const std::vector<RowColumn>& columns,
                                        const std::unordered_set<std::string>& indexed) {
  std::vector<size_t> out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].def.is_string && !indexed.count(columns[i].def.name)) out.push_back(i);
  }
  return out;
}

std::string fix_row_size(std::string_view sql, int bytes_per_char) {
  const auto parens = find_outer_parens(sql);
  if (!parens) return std::string(sql);
  const auto [open, close] = *parens;
  const std::string_view list = sql.substr(open + 1, close - open - 1);
  const std::vector<ItemRange> ranges = split_top_level_items(list);

  std::vector<RowColumn> columns;
  std::unordered_set<std::string> indexed;
  const uint64_t bpc = static_cast<uint64_t>(bytes_per_char);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const std::string_view item = list.substr(ranges[i].first, ranges[i].second - ranges[i].first);
    if (is_column_item(item)) {
      if (std::optional<ColumnDef> def = parse_column_def(item)) {
        const uint64_t len = def->length;
        // With 4 bytes per character, a length of 255 gives 255 * 4 + 1 = 1021 and 256 gives 256 *
        // 4 + 2 = 1026.
        const uint64_t row_bytes = def->is_string ? len * bpc + (len < 256 ? 1 : 2) : def->bytes;
        columns.push_back(RowColumn{std::move(*def), i, row_bytes});
      }
      continue;
    }
    // Starting at the first parenthesis leaves out the key's own name, which may equal a column's.
    const size_t first = item.find('(');
    const size_t last = item.rfind(')');
    if (first != std::string_view::npos && last != std::string_view::npos && first < last) {
      for (std::string& n : collect_quoted_names(item.substr(first + 1, last - first - 1))) indexed.insert(std::move(n));
    }
  }

  uint64_t total = 24;
  for (const RowColumn& c : columns) total += c.row_bytes;
  if (total <= kRowLimit) return std::string(sql);

  std::vector<size_t> candidates = row_size_candidates(columns, indexed);
  // Widest first converts few columns; ties keep column order, so the result is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](size_t a, size_t b) { return columns[a].row_bytes > columns[b].row_bytes; });
  std::unordered_set<size_t> converted;       // item positions
  std::vector<uint32_t> length_of(ranges.size(), 0);
  for (size_t c : candidates) {
    if (total <= kRowLimit) break;
    // Two columns of length 10000 at 4 bytes give 24 + 2 * 40002 = 80028; converting the first
    // leaves 80028 - 40002 + 12 = 40038, so the second stays.
    total = (total > columns[c].row_bytes ? total - columns[c].row_bytes : 0) + 12;
    converted.insert(columns[c].position);
    length_of[columns[c].position] = columns[c].def.length;
  }
  if (converted.empty()) return std::string(sql);

  std::vector<std::string> items;
  items.reserve(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    std::string item(list.substr(ranges[i].first, ranges[i].second - ranges[i].first));
    if (converted.count(i)) {
      const uint64_t chars = static_cast<uint64_t>(length_of[i]) * bpc;
      // `chars` counts bytes: at 4 per character, length 15000 gives 60000 and text, 15001 gives
      // 60004 and mediumtext.
      const char* type = chars < 60001 ? "\\1text" : "\\1mediumtext";
      RE2::Replace(&item, char_column_pattern(), type);
      // MySQL rejects a literal DEFAULT on a text column.
      RE2::Replace(&item, default_value_pattern(), "");
    }
    items.push_back(std::move(item));
  }
  return join_column_list(sql, open, close, items);
}

}  // namespace vdb
