#include "db/sql_text.h"

#include <array>

namespace vdb {

namespace {

// Decodes the code point at `text[i]`, storing its byte length in `len`.
// A byte that does not start a well-formed sequence is taken alone (it can never
// be white space), so bad input is skipped a byte at a time.
char32_t decode_at(std::string_view text, size_t i, size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  size_t need = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    len = 1;
    return 0xFFFD;
  }
  if (i + need >= text.size()) {
    len = 1;
    return 0xFFFD;
  }
  // The second byte's range also rules out overlong forms and surrogates.
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  if (b1 < lo || b1 > hi) {
    len = 1;
    return 0xFFFD;
  }
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  len = need + 1;
  return cp;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Byte length of the white space code point that ends at `end` (exclusive), or 0.
size_t white_space_before(std::string_view text, size_t end) {
  // A white space code point is at most 3 bytes long.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    const auto b = static_cast<unsigned char>(text[end - len]);
    if (len == 1 && b < 0x80) return is_white_space(b) ? 1 : 0;
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t got = 0;
    char32_t cp = decode_at(text, end - len, got);
    return (got == len && is_white_space(cp)) ? len : 0;
  }
  return 0;
}

// Index just past the quoted literal or name opened at `sql[open]`, or the end
// of the text when it is never closed. A backslash escapes the next character in
// '...' and "..." but not in `...`; a doubled quote stands for itself.
size_t skip_quoted(std::string_view sql, size_t open) {
  const char quote = sql[open];
  size_t i = open + 1;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\\' && quote != '`') {
      i += 2;  // the escaped character is taken as it is, whatever it is
    } else if (c == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return sql.size();
}

// Index just past the comment that starts at `sql[i]`, or `i` when none starts
// there. The server's three forms: "#" and "-- " to the end of the line, where
// the dashes must be followed by a blank or control character (or the end of
// the text), since "a--1" is a subtraction; and "/* ... */", which takes in the
// executable "/*!" and "/*M!" forms too. An unclosed block runs to the end.
size_t comment_end(std::string_view sql, size_t i) {
  const char c = sql[i];
  const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
  bool line = c == '#';
  if (c == '-' && next == '-') {
    const size_t after = i + 2;
    const auto third = after < sql.size() ? static_cast<unsigned char>(sql[after]) : 0u;
    line = after >= sql.size() || third == ' ' || third < 0x20 || third == 0x7F;
  }
  if (line) {
    const size_t eol = sql.find('\n', i);
    return eol == std::string_view::npos ? sql.size() : eol;
  }
  if (c == '/' && next == '*') {
    const size_t close = sql.find("*/", i + 2);
    return close == std::string_view::npos ? sql.size() : close + 2;
  }
  return i;
}

// False for a piece of white space and plain comments only: sent alone, it
// would run nothing (MySQL answers "Query was empty"). An executable comment
// ("/*!", "/*M!") is a statement.
bool holds_statement(std::string_view piece) {
  size_t i = 0;
  size_t len = 0;
  while (i < piece.size()) {
    if (is_white_space(decode_at(piece, i, len))) {
      i += len;
      continue;
    }
    const size_t end = comment_end(piece, i);
    if (end == i) return true;
    const std::string_view body = piece.substr(i, end - i);
    if (body.starts_with("/*!") || body.starts_with("/*M!")) return true;
    i = end;
  }
  return false;
}

std::string_view first_word(std::string_view statement) {
  size_t i = 0;
  size_t len = 0;
  while (i < statement.size() && is_white_space(decode_at(statement, i, len))) i += len;
  size_t start = i;
  while (i < statement.size() && !is_white_space(decode_at(statement, i, len))) i += len;
  return statement.substr(start, i - start);
}

template <size_t N>
bool first_word_in(std::string_view statement, const std::array<std::string_view, N>& words) {
  std::string_view w = first_word(statement);
  if (w.empty() || w.size() > 8) return false;  // no keyword of either class is longer
  char upper[8];
  for (size_t k = 0; k < w.size(); ++k) {
    char c = w[k];
    upper[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view u(upper, w.size());
  for (std::string_view k : words) {
    if (u == k) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 9> kRowWords = {"SELECT", "SHOW", "DESC",  "DESCRIBE", "EXPLAIN",
                                                       "WITH",   "CALL", "TABLE", "VALUES"};
constexpr std::array<std::string_view, 5> kMaintenanceWords = {"CHECK", "REPAIR", "ANALYZE", "OPTIMIZE",
                                                               "CHECKSUM"};

}  // namespace

std::string escape_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out;
}

std::string quote_ident(std::string_view name) {
  std::string out(1, '`');
  out += escape_ident(name);
  out.push_back('`');
  return out;
}

std::vector<std::string_view> split_statements(std::string_view sql) {
  // Every character that matters here is ASCII, and no byte of a multi-byte UTF-8
  // character is ASCII, so a pass over bytes never cuts a character in two.
  std::vector<std::string_view> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string_view piece = sql.substr(start, end - start);
    if (holds_statement(piece)) out.push_back(piece);
  };
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = skip_quoted(sql, i);
    } else if (size_t end = comment_end(sql, i); end != i) {
      i = end;  // comments stay in the statement's text
    } else if (c == ';') {
      flush(i);
      start = ++i;
    } else {
      ++i;
    }
  }
  flush(sql.size());
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  size_t i = 0;
  size_t len = 0;
  while (i < text.size() && is_white_space(decode_at(text, i, len))) i += len;
  size_t end = text.size();
  while (end > i) {
    size_t w = white_space_before(text, end);
    if (w == 0) break;
    end -= w;
  }
  return text.substr(i, end - i);
}

bool has_non_white_space(std::string_view text) {
  size_t i = 0;
  size_t len = 0;
  while (i < text.size()) {
    if (!is_white_space(decode_at(text, i, len))) return true;
    i += len;
  }
  return false;
}

size_t white_space_length_at(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  size_t len = 0;
  return is_white_space(decode_at(text, i, len)) ? len : 0;
}

bool returns_rows(std::string_view statement) { return first_word_in(statement, kRowWords); }

bool is_maintenance_statement(std::string_view statement) {
  return first_word_in(statement, kMaintenanceWords);
}

}  // namespace vdb
