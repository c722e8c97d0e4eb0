/*
 * Judges script statements by their text, mostly by their leading words, and packs runs of INSERT
 * or REPLACE statements into larger ones. Each statement goes to merge_or_queue_statement, where
 * split_insert_values finds VALUES outside quotes and check_tuple_list vets what follows; the
 * tuples then join the batch held in InsertMerger, or the batch is flushed to the queue first.
 * That merger is the only state carried between calls, and a batch leaves it only through a flush,
 * so the reader must call flush_merged_insert once more after the last statement. The string views
 * handed out point into the caller's text and live no longer than it.
 */
#include "db/import/classify.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "db/import/byte_scan.h"
#include "db/import/routing.h"
#include "db/sql_text.h"
#include "types/utf8.h"

namespace vdb {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Narrower than the Unicode test behind skip_white_space: a no-break space or a vertical tab
// between two tuples makes check_tuple_list reject the list.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// substr clamps to the length of `s`, so a shorter `s` compares unequal and needs no size check.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Case-insensitive (ASCII) prefix test.
bool starts_with_nocase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (ascii_upper(s[i]) != ascii_upper(p[i])) return false;
  }
  return true;
}

std::string_view skip_white_space(std::string_view text) {
  size_t i = 0;
  while (size_t w = white_space_length_at(text, i)) i += w;
  return text.substr(i);
}

// Number of UTF-8 characters in `s` (bytes that are not continuation bytes).
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Byte length of the first `chars` characters of `s` (all of it when shorter).
size_t prefix_bytes(std::string_view s, size_t chars) {
  size_t i = 0;
  while (i < s.size() && chars > 0) {
    // Takes a lead byte and then its continuation bytes, so a cut never splits a well-formed
    // character: two characters of "aéb" give 3 bytes.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}

// The test of is_well_formed_tuple_list; also sets `user_variable` when a
// user variable (@name, not @@name) stands outside quotes, as
// uses_user_variable reads it, so that one walk serves both.
bool check_tuple_list(std::string_view text, bool& user_variable) {
  // Leading white space is rejected too, so split_insert_values trims the list before it calls
  // this.
  if (text.empty() || text[0] != '(') return false;
  // Bytes that matter inside a tuple, outside quotes; everything else is skipped in runs.
  static const std::array<bool, 256> kInTuple = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("()'\"`@")) t[c] = true;
    return t;
  }();
  const char* p = text.data();
  const size_t n = text.size();
  int depth = 0;
  // True from a tuple's closing ")" to the next comma. It is what accepts "(1),(2)" and rejects
  // "(1)(2)", "(1),,(2)" and the trailing comma of "(1),".
  bool just_closed = false;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (depth > 0) {
      while (i < n && !kInTuple[static_cast<unsigned char>(p[i])]) ++i;
      // The text ended inside a tuple; depth is still above 0, so the final return rejects it.
      if (i == n) break;
      c = p[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) just_closed = true;
      } else if (c == '@') {
        // @@name is a system variable, which the session replay carries.
        if (p[i - 1] != '@' && (i + 1 == n || p[i + 1] != '@')) user_variable = true;
      } else {
        // A quoted run: to its closing quote, a backslash escaping inside ' and ".
        const char q = c;
        if (q == '`') {
          for (++i;; ++i) {
            if (i >= n) return false;
            if (p[i] == q) break;
          }
        } else {
          // A doubled quote read as two literals side by side ends where one does.
          i = quoted_literal_end(p, i, n);
          if (i >= n) return false;
        }
      }
      continue;
    }
    if (c == '(') {
      if (just_closed) return false;
      depth = 1;
    } else if (c == ',') {
      if (!just_closed) return false;
      just_closed = false;
    } else if (!is_ascii_space(c)) {
      return false;  // ")" below depth 0, a quote or any other byte between tuples
    }
  }
  return depth == 0 && just_closed;
}

}  // namespace

std::vector<std::string_view> collect_first_words(std::string_view text, size_t n) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (words.size() < n && i < text.size()) {
    while (size_t w = white_space_length_at(text, i)) i += w;
    // Without this check, trailing white space would add an empty last word.
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && white_space_length_at(text, i) == 0) ++i;
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string statement_head(std::string_view text, size_t n) {
  std::string head;
  // Rejoining with single blanks lets callers compare against fixed text: "drop", a line break and
  // "table" become DROP TABLE.
  for (std::string_view w : collect_first_words(text, n)) {
    if (!head.empty()) head += ' ';
    for (char c : w) head += ascii_upper(c);
  }
  return head;
}

bool is_insert_statement(std::string_view statement) {
  std::string head = statement_head(statement, 1);
  return head == "INSERT" || head == "REPLACE";
}

bool is_drop_table(std::string_view statement) {
  std::string head = statement_head(statement, 2);
  return head.size() >= 10 && starts_with(head, "DROP TABLE");
}

bool is_create_or_drop_table(std::string_view statement) {
  std::string head = statement_head(statement, 4);
  const size_t n = head.size();
  if (n < 10) return false;
  if (starts_with(head, "DROP TABLE")) return true;
  if (n < 12 || !starts_with(head, "CREATE TABLE")) return false;
  // For CREATE TABLE a LIKE b, `rest` is " A LIKE" and the ending test below returns false. For
  // CREATE TABLE a AS SELECT the four words stop at AS, so SELECT is not seen and the result is
  // true.
  std::string_view rest = std::string_view(head).substr(12);
  if (rest.find(" SELECT") != std::string_view::npos || rest.find(" LIKE ") != std::string_view::npos) return false;
  // A shorter `rest` would make rest.size() - 5 wrap around; a bare CREATE TABLE, with `rest`
  // empty, returns true here.
  if (rest.size() < 5) return true;
  return rest.substr(rest.size() - 5) != " LIKE";
}

bool needs_import_barrier(std::string_view statement) {
  // Three words are needed to recognise CREATE TEMPORARY TABLE.
  std::string head = statement_head(statement, 3);
  const size_t n = head.size();
  if (n >= 12 && starts_with(head, "CREATE TABLE")) return false;
  if (n >= 22 && starts_with(head, "CREATE TEMPORARY TABLE")) return false;
  if (n >= 10 && starts_with(head, "DROP TABLE")) return false;
  // The blank in the pattern keeps longer words that begin with SET or USE from matching. Whatever
  // is not listed here waits, an INSERT or an empty text included.
  if (n >= 4 && (starts_with(head, "SET ") || starts_with(head, "USE "))) return false;
  return true;
}

// `rest` is written only on success; when none is returned it keeps its old value.
std::optional<std::string_view> parse_sql_identifier(std::string_view text, std::string_view& rest) {
  text = skip_white_space(text);
  if (!text.empty() && text[0] == '`') {
    size_t close = text.find('`', 1);
    if (close == std::string_view::npos) return std::nullopt;
    rest = text.substr(close + 1);
    return text.substr(1, close - 1);
  }
  size_t i = 0;
  while (i < text.size() && text[i] != '(' && text[i] != '.' && text[i] != ';' && white_space_length_at(text, i) == 0) {
    ++i;
  }
  // The text is empty or begins with a stop byte, as in "(a)", so there is no name.
  if (i == 0) return std::nullopt;
  rest = text.substr(i);
  return text.substr(0, i);
}

std::optional<std::string> statement_target_table(std::string_view statement) {
  std::string_view t = skip_white_space(statement);
  size_t head_len = 24;
  // The heads compared below are at most 12 bytes, so 24 are enough. When byte 24 is a
  // continuation byte, cutting there would split a character, and the whole text is taken instead.
  if (t.size() <= 24 || (static_cast<unsigned char>(t[24]) & 0xC0) == 0x80) head_len = t.size();
  std::string head;
  for (char c : t.substr(0, head_len)) head += ascii_upper(c);
  std::string_view keyword;
  if (starts_with(head, "INSERT INTO ") || starts_with(head, "REPLACE INTO")) {
    keyword = "INTO";
  } else if (starts_with(head, "CREATE TABLE") || starts_with(head, "DROP TABLE")) {
    keyword = "TABLE";
  } else {
    return std::nullopt;
  }
  // Upper-casing ASCII letters leaves every byte offset unchanged, so a position found in `upper`
  // is valid in `t`.
  std::string upper(t);
  for (char& c : upper) c = ascii_upper(c);
  size_t at = upper.find(keyword);
  if (at == std::string::npos) return std::nullopt;
  std::string_view after = skip_white_space(t.substr(at + keyword.size()));
  if (starts_with_nocase(after, "IF NOT EXISTS")) {
    after = skip_white_space(after.substr(13));
  } else if (starts_with_nocase(after, "IF EXISTS")) {
    after = skip_white_space(after.substr(9));
  }
  std::string_view rest;
  std::optional<std::string_view> first = parse_sql_identifier(after, rest);
  if (!first) return std::nullopt;
  rest = skip_white_space(rest);
  // For `db`.`t` the first name is db and `rest` starts at the dot, so the name after it is
  // returned. White space on either side of the dot is skipped; a dot with no name after it gives
  // none.
  if (!rest.empty() && rest[0] == '.') {
    std::string_view rest2;
    std::optional<std::string_view> second = parse_sql_identifier(rest.substr(1), rest2);
    if (!second) return std::nullopt;
    return std::string(*second);
  }
  return std::string(*first);
}

std::optional<InsertValues> split_insert_values(std::string_view statement) {
  size_t i = 0;
  while (i < statement.size() && is_ascii_space(statement[i])) ++i;
  std::string_view s = statement.substr(i);
  size_t keyword_len = 0;
  if (starts_with_nocase(s, "insert")) {
    keyword_len = 6;
  } else if (starts_with_nocase(s, "replace")) {
    keyword_len = 7;
  } else {
    return std::nullopt;
  }
  size_t values_at = std::string_view::npos;
  // Starting after the keyword guarantees that statement[k - 1] exists. Skipping quotes keeps a
  // string or a backticked name containing "values" from being taken for the keyword.
  walk_outside_quotes(statement, i + keyword_len, [&](size_t k) {
    char c = statement[k];
    if (c != 'V' && c != 'v') return true;
    if (!starts_with_nocase(statement.substr(k), "values")) return true;
    char before = statement[k - 1];
    // Together with the test of the following byte this demands a whole word: "(a)VALUES(1)"
    // matches, a column called myvalues does not.
    if (!is_ascii_space(before) && before != ')') return true;
    if (k + 6 >= statement.size()) return true;
    char after = statement[k + 6];
    if (!is_ascii_space(after) && after != '(') return true;
    values_at = k;
    // Stops the walk, so the first match wins.
    return false;
  });
  if (values_at == std::string_view::npos) return std::nullopt;
  const size_t prefix_end = values_at + 6;
  std::string_view values = trim_white_space(statement.substr(prefix_end));
  if (!values.empty() && values.back() == ';') values = trim_white_space(values.substr(0, values.size() - 1));
  bool user_variable = false;
  // A trailing ON DUPLICATE KEY UPDATE fails here, because its "O" is neither a comma nor white
  // space after the last ")". Merging such a statement would put later tuples behind that clause.
  if (!check_tuple_list(values, user_variable)) return std::nullopt;
  return InsertValues{statement.substr(0, prefix_end), values, user_variable};
}

bool is_well_formed_tuple_list(std::string_view text) {
  bool user_variable = false;
  return check_tuple_list(text, user_variable);
}


std::vector<std::string_view> split_value_tuples(std::string_view list) {
  std::vector<std::string_view> tuples;
  int depth = 0;
  size_t start = 0;
  walk_outside_quotes(list, 0, [&](size_t k) {
    char c = list[k];
    if (c == '(') {
      // Only an opening at depth 0 sets the start, so "(1,(2)),(3)" gives "(1,(2))" and "(3)".
      if (depth++ == 0) start = k;
    } else if (c == ')' && depth > 0) {
      if (--depth == 0) tuples.push_back(list.substr(start, k - start + 1));
    }
    return true;
  });
  return tuples;
}

std::string statement_preview(std::string_view statement) {
  // A script's bytes may be in any encoding; the preview is shown and logged
  // as UTF-8, so it is made of the lossy form. 400 characters never take more
  // than 1600 bytes, so the rest need not be looked at.
  constexpr size_t kMaxBytes = 400 * 4;
  std::string text;
  append_utf8_lossy(text, statement.substr(0, kMaxBytes));
  const size_t cut400 = prefix_bytes(text, 400);
  // The size test is needed as well: 400 four-byte characters fill the 1600 bytes exactly, so
  // cut400 equals text.size() even when more of the statement follows.
  const bool longer_than_400 = cut400 < text.size() || statement.size() > kMaxBytes;
  std::string joined;
  for (std::string_view w : collect_first_words(std::string_view(text).substr(0, cut400), static_cast<size_t>(-1))) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  // Must be measured before the resize below, which leaves at most 100 characters.
  const bool longer_than_100 = char_count(joined) > 100;
  joined.resize(prefix_bytes(joined, 100));
  if (longer_than_100 || longer_than_400) joined += "\u2026";
  return joined;
}

std::string lowercase_name(std::string_view text) {
  std::string out;
  // Each step writes as many bytes as it reads, so the result has the length of the input and this
  // reservation suffices.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out += (b0 >= 'A' && b0 <= 'Z') ? static_cast<char>(b0 + 32) : static_cast<char>(b0);
      ++i;
      continue;
    }
    // Two-byte characters cover every capital this lower-cases.
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Joins the five payload bits of the first byte with the six of the second: C3 84 gives
      // 0xC4, which becomes 0xE4 and is written back as C3 A4.
      char32_t cp = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      char32_t lo = cp;
      // These blocks keep small letters 0x20 above the capitals. 0xD7 is the multiplication sign
      // and 0x3A2 is unassigned, so both stay as they are.
      if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) ||
          (cp >= 0x410 && cp <= 0x42F)) {
        lo = cp + 0x20;
      } else if (cp >= 0x400 && cp <= 0x40F) {
        lo = cp + 0x50;
      } else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
                 cp != 0x17F) {
        // Latin Extended-A pairs capitals with the next code point; the run
        // 0x139..0x148 and 0x179..0x17E pair on odd capitals.
        const bool odd_run = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
        // 0x139 is odd inside the odd run and becomes 0x13A; 0x100 is even outside it and becomes
        // 0x101, while 0x101 itself stays.
        if (odd_run ? (cp % 2 == 1) : (cp % 2 == 0)) lo = cp + 1;
      } else if (cp == 0x178) {
        lo = 0xFF;
      }
      if (lo < 0x800) {
        out += static_cast<char>(0xC0 | (lo >> 6));
        out += static_cast<char>(0x80 | (lo & 0x3F));
      }
      i += 2;
      continue;
    }
    // Longer characters and malformed bytes pass through one byte at a time, unchanged.
    out += text[i++];
  }
  return out;
}

void insert_lowercased_names(std::vector<std::string> names, std::unordered_set<std::string>& set) {
  for (std::string& name : names) set.insert(lowercase_name(name));
}

bool flush_merged_insert(InsertMerger& merger, ScriptQueue& queue) {
  // Having nothing pending counts as success, so callers may flush unconditionally.
  if (!merger.pending) return true;
  // Cleared before the send, so a batch that the closed queue refuses is not offered again by a
  // later flush.
  merger.pending = false;
  std::string text = std::move(merger.text);
  // A moved-from string has unspecified contents; this makes it empty for the next batch.
  merger.text = std::string();
  text += ';';
  // A batch cut short by another statement gives back the room reserved for a full one.
  if (text.capacity() > 2 * text.size() + 4096) text.shrink_to_fit();
  merger.prefix.clear();
  return queue.send(ScriptItem{ScriptItem::Kind::Statement, std::move(text), merger.position, merger.plain});
}

bool merge_or_queue_statement(InsertMerger& merger, std::string statement, uint64_t position, ScriptQueue& queue) {
  // The parts are views into `statement`, so it may be moved only on the path where there are
  // none.
  std::optional<InsertValues> parts = split_insert_values(statement);
  if (parts) {
    // The extra 1 is the joining comma: with a limit of 100 and 60 bytes pending, 39 bytes of
    // tuples still fit and 40 start a new batch. A batch's first statement is not held to the
    // limit, so an oversized one forms a batch by itself.
    if (merger.pending && parts->prefix == merger.prefix &&
        merger.text.size() + 1 + parts->values.size() <= merger.limit) {
      merger.text += ',';
      merger.text += parts->values;
      // The batch carries the position of the last statement merged into it.
      merger.position = position;
      // Can only go from true to false within a batch: one statement with a user variable marks
      // the whole batch.
      merger.plain = merger.plain && !parts->user_variable;
      return true;
    }
    if (!flush_merged_insert(merger, queue)) return false;
    merger.prefix.assign(parts->prefix);
    // One allocation for the whole batch: growing by doubling would hold up to
    // twice the batch size per queued message.
    merger.text.reserve(std::max<size_t>(merger.limit, parts->prefix.size() + 1 + parts->values.size()) + 1);
    merger.text.assign(parts->prefix);
    merger.text += ' ';
    merger.text += parts->values;
    merger.position = position;
    merger.pending = true;
    // The same head follows in every statement merged after this one.
    merger.plain = !parts->user_variable && is_insert_statement(parts->prefix) && !uses_user_variable(parts->prefix);
    return true;
  }
  // Sending the batch first keeps script order: rows read before this statement are queued ahead
  // of it.
  if (!flush_merged_insert(merger, queue)) return false;
  return queue.send(ScriptItem{ScriptItem::Kind::Statement, std::move(statement), position});
}

}  // namespace vdb
