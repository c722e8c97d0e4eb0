#include "db/import/byte_session.h"

#include <cstdint>
#include <cstring>

#include "db/import/ascii.h"
#include "db/import/byte_scan.h"
#include "db/import/classify.h"
#include "db/import/column_list.h"

namespace vdb {

namespace {

bool contains_nocase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (nocase_equal(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// A backticked name at `text[i]` (a backtick; doubled backticks stand for
// one): the name and the index after it, or none when it never closes.
std::optional<std::pair<std::string, size_t>> backticked(std::string_view text, size_t i) {
  std::string name;
  for (size_t k = i + 1; k < text.size(); ++k) {
    if (text[k] != '`') {
      name += text[k];
    } else if (k + 1 < text.size() && text[k + 1] == '`') {
      name += '`';
      ++k;
    } else {
      return std::make_pair(std::move(name), k + 1);
    }
  }
  return std::nullopt;
}

constexpr std::string_view kByteTypes[] = {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"};

// The names of an INSERT's column list (the prefix up to VALUES), or none
// when it has no list; `ok` turns false when the list cannot be read.
std::optional<std::vector<std::string>> insert_column_names(std::string_view prefix, bool& ok) {
  size_t i = 0;
  for (; i < prefix.size(); ++i) {
    const char c = prefix[i];
    if (c == '`') {
      std::optional<std::pair<std::string, size_t>> name = backticked(prefix, i);
      if (!name) {
        ok = false;
        return std::nullopt;
      }
      i = name->second - 1;
    } else if (c == '(') {
      break;
    }
  }
  if (i == prefix.size()) return std::nullopt;
  std::vector<std::string> names;
  for (++i; i < prefix.size();) {
    const char c = prefix[i];
    if (is_ascii_blank(c) || c == ',') {
      ++i;
    } else if (c == ')') {
      return names;
    } else if (c == '`') {
      std::optional<std::pair<std::string, size_t>> name = backticked(prefix, i);
      if (!name) break;
      names.push_back(std::move(name->first));
      i = name->second;
    } else if (is_word_byte(c)) {
      size_t j = i;
      while (j < prefix.size() && is_word_byte(prefix[j])) ++j;
      names.emplace_back(prefix.substr(i, j - i));
      i = j;
    } else {
      break;
    }
  }
  ok = false;
  return std::nullopt;
}

// Which tuple positions take bytes as they come, once a literal needs to know.
class BytePositions {
 public:
  BytePositions(std::string_view prefix, const std::vector<ByteColumn>* columns) : prefix_(prefix), columns_(columns) {}
  bool binary_at(size_t field) {
    if (!built_) build();
    return field < binary_.size() && binary_[field];
  }

 private:
  void build() {
    built_ = true;
    if (columns_ == nullptr) return;
    bool ok = true;
    std::optional<std::vector<std::string>> names = insert_column_names(prefix_, ok);
    if (!ok) return;
    if (!names) {
      for (const ByteColumn& c : *columns_) binary_.push_back(c.binary);
      return;
    }
    for (const std::string& n : *names) {
      const std::string key = lowercase_name(n);
      bool binary = false;
      for (const ByteColumn& c : *columns_) {
        if (lowercase_name(c.name) == key) {
          binary = c.binary;
          break;
        }
      }
      binary_.push_back(binary);
    }
  }
  std::string_view prefix_;
  const std::vector<ByteColumn>* columns_;
  bool built_ = false;
  std::vector<bool> binary_;
};

bool starts_with_nocase(std::string_view s, size_t at, std::string_view word) {
  return at + word.size() <= s.size() && nocase_equal(s.substr(at, word.size()), word);
}

// An INSERT or REPLACE cut into its head up to and including VALUES and its
// tuples (a trailing ";" left off); none for any other statement. The head is
// a dump's: names, blanks and parentheses, no quoted text.
std::optional<std::pair<std::string_view, std::string_view>> insert_parts(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_ascii_blank(s[i])) ++i;
  if (starts_with_nocase(s, i, "insert")) {
    i += 6;
  } else if (starts_with_nocase(s, i, "replace")) {
    i += 7;
  } else {
    return std::nullopt;
  }
  constexpr size_t kLongestHead = 65536;
  for (; i < s.size() && i < kLongestHead; ++i) {
    const char c = s[i];
    // Names are read in the client character set too: only ASCII ones read
    // the same in a binary session.
    if (c == '`') {
      std::optional<std::pair<std::string, size_t>> name = backticked(s, i);
      if (!name) return std::nullopt;
      for (char b : name->first) {
        if (static_cast<unsigned char>(b) >= 0x80) return std::nullopt;
      }
      i = name->second - 1;
      continue;
    }
    if (c == '\'' || c == '"' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if ((c == 'v' || c == 'V') && starts_with_nocase(s, i, "values") && (is_ascii_blank(s[i - 1]) || s[i - 1] == ')') &&
        i + 6 < s.size() && (is_ascii_blank(s[i + 6]) || s[i + 6] == '(')) {
      std::string_view values = s.substr(i + 6);
      size_t end = values.size();
      while (end > 0 && is_ascii_blank(values[end - 1])) --end;
      if (end > 0 && values[end - 1] == ';') --end;
      return std::make_pair(s.substr(0, i + 6), values.substr(0, end));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ByteColumn>> create_table_columns(std::string_view create) {
  std::optional<std::pair<size_t, size_t>> parens = find_outer_parens(create);
  if (!parens) return std::nullopt;
  std::string_view list = create.substr(parens->first + 1, parens->second - parens->first - 1);
  std::vector<ByteColumn> out;
  for (const ItemRange& r : split_top_level_items(list)) {
    std::string_view item = list.substr(r.first, r.second - r.first);
    if (!is_column_item(item)) continue;
    if (contains_nocase(item, "invisible")) return std::nullopt;
    size_t at = item.find('`');
    std::optional<std::pair<std::string, size_t>> name = backticked(item, at);
    if (!name) return std::nullopt;
    size_t i = name->second;
    while (i < item.size() && is_ascii_blank(item[i])) ++i;
    size_t j = i;
    while (j < item.size() && is_word_byte(item[j])) ++j;
    if (j == i) return std::nullopt;
    std::string_view type = item.substr(i, j - i);
    ByteColumn column;
    column.name = std::move(name->first);
    for (std::string_view t : kByteTypes) column.binary = column.binary || nocase_equal(type, t);
    out.push_back(std::move(column));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool loads_same_in_binary_session(std::string_view statement, const std::vector<ByteColumn>* columns) {
  std::optional<std::pair<std::string_view, std::string_view>> parts = insert_parts(statement);
  if (!parts) return false;
  BytePositions positions(parts->first, columns);
  const std::string_view v = parts->second;
  const char* p = v.data();
  const size_t n = v.size();
  size_t i = 0;
  bool in_tuple = false;
  size_t field = 0;
  bool prefixed = false;  // an introducer or N/X/B stands before the next literal
  bool binary = false;    // that introducer is _binary
  while (i < n) {
    const char c = p[i];
    if (c == '\'' || c == '"') {
      if (!in_tuple) return false;
      // Bytes above 0x80 matter only where the column converts them.
      // A _binary literal is bytes whatever the session (our own dumps write
      // byte values so); other literals with an introducer are left alone.
      const bool bytes_ok = c == '\'' && (prefixed ? binary : positions.binary_at(field));
      bool high = false;
      const size_t j = quoted_literal_end(p, i, n, bytes_ok ? nullptr : &high);
      if (j >= n || high) return false;
      prefixed = false;
      binary = false;
      i = j + 1;
      continue;
    }
    if (is_ascii_blank(c)) {
      ++i;
      continue;
    }
    switch (c) {
      case '(':
        if (in_tuple) return false;
        in_tuple = true;
        field = 0;
        ++i;
        continue;
      case ')':
        if (!in_tuple) return false;
        in_tuple = false;
        prefixed = false;
        ++i;
        continue;
      case ',':
        if (in_tuple) ++field;
        prefixed = false;
        ++i;
        continue;
      case '-':
        if (i + 1 < n && p[i + 1] == '-') return false;  // a comment
        [[fallthrough]];
      case '+':
      case '.':
        if (!in_tuple) return false;
        ++i;
        continue;
      default:
        break;
    }
    if (!in_tuple || !is_word_byte(c) || c == '$') return false;
    size_t j = i;
    while (j < n && is_word_byte(p[j])) ++j;
    std::string_view w = v.substr(i, j - i);
    const char next = j < n ? p[j] : 0;
    if (c >= '0' && c <= '9') {
      // A number (hex and exponent forms included).
    } else if (w.size() == 1 && std::strchr("xXbBnN", c) != nullptr && next == '\'') {
      prefixed = true;
      binary = false;
    } else if (c == '_' && w.size() > 1) {
      prefixed = true;
      binary = nocase_equal(w, "_binary");
    } else if (!nocase_equal(w, "NULL") && !nocase_equal(w, "TRUE") && !nocase_equal(w, "FALSE")) {
      return false;
    }
    i = j;
  }
  return !in_tuple;
}

bool byte_safe_session(std::string_view client_charset, std::string_view connection_charset,
                       std::string_view sql_mode) {
  constexpr std::string_view kSafe[] = {"utf8mb4", "utf8mb3", "utf8", "latin1", "ascii", "binary"};
  bool safe = false;
  for (std::string_view s : kSafe) safe = safe || nocase_equal(client_charset, s);
  if (!safe || !nocase_equal(client_charset, connection_charset)) return false;
  return !contains_nocase(sql_mode, "NO_BACKSLASH_ESCAPES") && !contains_nocase(sql_mode, "ANSI_QUOTES");
}

}  // namespace vdb
