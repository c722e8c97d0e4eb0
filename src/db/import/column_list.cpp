/*
 * Cuts the column list out of a table statement's text, sizes its column definitions and puts an
 * edited list back. The two scans, find_outer_parens and split_top_level_items, step over quoted
 * text with skip_quoted_run, so a comma or parenthesis inside a name or string never counts. The
 * offsets that find_outer_parens returns refer to the whole statement and fit join_column_list as
 * they are, while those of split_top_level_items refer to the list text alone. No function here
 * keeps state between calls.
 */
#include "db/import/column_list.h"

#include <charconv>

#include "db/import/patterns.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

using convert_detail::compile_pattern;

// The number group is optional and the match stops after it: DECIMAL(10,2) yields 10, and
// ENUM('a') matches with no number.
VDB_CONVERT_PATTERN(column_head_pattern, "(?is)^\\s*`([^`]+)`\\s+([A-Za-z0-9_]+)\\s*(?:\\(\\s*(\\d+))?")
VDB_CONVERT_PATTERN(charset_pattern, "(?i)(?:DEFAULT\\s+)?CHAR(?:ACTER)?\\s*SET\\s*=?\\s*`?([A-Za-z0-9_]+)`?")

bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A decimal number that fits 32 bits, else 0.
uint32_t to_u32(std::string_view digits) {
  uint32_t n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return r.ec == std::errc() && r.ptr == digits.data() + digits.size() ? n : 0;
}

struct TypeSize {
  std::string_view word;
  uint32_t bytes;
};

// Words must be lower case here, because parse_column_def lowers the type word before comparing it
// for equality.
constexpr TypeSize kFixedSizes[] = {
    {"tinyint", 1}, {"bool", 1},    {"boolean", 1},   {"year", 1},     {"smallint", 2}, {"enum", 2},
    {"mediumint", 3}, {"date", 3},  {"time", 3},      {"int", 4},      {"integer", 4},  {"float", 4},
    {"timestamp", 4}, {"bigint", 8}, {"double", 8},   {"real", 8},     {"datetime", 8}, {"bit", 8},
    {"set", 8},     {"decimal", 16}, {"numeric", 16}, {"dec", 16},     {"fixed", 16},
};

}  // namespace

// `i` must lie inside the text. A doubled quote needs no case of its own: for 'a''b' the first
// call returns 3, where the next run opens at once, and a second call returns 6.
size_t skip_quoted_run(std::string_view text, size_t i) {
  const char quote = text[i];
  for (size_t k = i + 1; k < text.size(); ++k) {
    if (text[k] == '\\' && quote != '`') {
      ++k;
    } else if (text[k] == quote) {
      return k + 1;
    }
  }
  return text.size();
}

std::optional<std::pair<size_t, size_t>> find_outer_parens(std::string_view text) {
  long depth = 0;
  std::optional<size_t> open;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_quote(c)) {
      i = skip_quoted_run(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
      if (!open) open = i;
    } else if (c == ')') {
      --depth;
      if (open && depth == 0) return std::make_pair(*open, i);
    }
    ++i;
  }
  return std::nullopt;
}

// For "a,(b,c)," the ranges are [0,1), [2,7) and [8,8): the comma at 4 is skipped because depth is
// 1 there.
std::vector<ItemRange> split_top_level_items(std::string_view list) {
  std::vector<ItemRange> items;
  long depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < list.size();) {
    const char c = list[i];
    if (is_quote(c)) {
      i = skip_quoted_run(list, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.emplace_back(start, i);
      start = i + 1;
    }
    ++i;
  }
  items.emplace_back(start, list.size());
  return items;
}

bool is_column_item(std::string_view item) {
  std::string_view t = trim_white_space(item);
  return !t.empty() && t[0] == '`';
}

std::optional<ColumnDef> parse_column_def(std::string_view item) {
  re2::StringPiece name, type, length;
  if (!RE2::PartialMatch(re2::StringPiece(item.data(), item.size()), column_head_pattern(), &name, &type, &length)) {
    return std::nullopt;
  }
  ColumnDef def;
  def.name = std::string(name.data(), name.size());
  def.length = length.data() == nullptr ? 0 : to_u32(std::string_view(length.data(), length.size()));
  const std::string word = lower_ascii(std::string_view(type.data(), type.size()));
  if (word == "char" || word == "binary") {
    def.bytes = def.length == 0 ? 1 : def.length;
    def.is_string = true;
  } else if (word == "varchar" || word == "varbinary") {
    // One length byte up to 255, two from 256: varchar(255) takes 256 and varchar(256) takes 258.
    // The declared length is used as it stands, not multiplied by the character set's width.
    def.bytes = def.length + (def.length < 256 ? 1 : 2);
    def.is_string = true;
  } else {
    def.bytes = 12;  // text, blob, json and every foreign name
    for (const TypeSize& t : kFixedSizes) {
      if (word == t.word) def.bytes = t.bytes;
    }
  }
  return def;
}

int charset_bytes_per_char(std::string_view sql) {
  re2::StringPiece name;
  if (!RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), charset_pattern(), &name)) return 4;
  const std::string n = lower_ascii(std::string_view(name.data(), name.size()));
  for (std::string_view one : {"hp8", "swe7", "dec8", "ascii", "cp850", "latin1", "latin2", "binary"}) {
    if (n == one) return 1;
  }
  for (std::string_view two : {"gbk", "big5", "ujis", "sjis", "euckr", "cp932", "gb2312"}) {
    if (n == two) return 2;
  }
  for (std::string_view three : {"utf8", "utf8mb3", "eucjpms", "ujis_gbk"}) {
    if (n == three) return 3;
  }
  // utf8mb4 and names in none of the lists get the widest size.
  return 4;
}

std::string join_column_list(std::string_view sql, size_t open, size_t close, const std::vector<std::string>& items) {
  std::string out(sql.substr(0, open + 1));
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  // Starts at `close` itself, so both parentheses survive; no items leaves "()".
  out.append(sql.substr(close));
  return out;
}

}  // namespace vdb
