#include "db/import/routing.h"

#include <cctype>
#include <vector>

#include "db/import/classify.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `s` is folded, so `p` must already be upper case: a `p` of "use" would not match even
// "use".
bool starts_with_nocase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (ascii_upper(s[i]) != p[i]) return false;
  }
  return true;
}

std::string_view skip_ws(std::string_view t) {
  size_t i = 0;
  while (size_t w = white_space_length_at(t, i)) i += w;
  return t.substr(i);
}

// `t` begins with the upper-case word `w` followed by white space, "(", "@",
// "`" or the end.
bool starts_with_word(std::string_view t, std::string_view w) {
  if (!starts_with_nocase(t, w)) return false;
  if (t.size() == w.size()) return true;
  // The byte after the word decides: "USERS" begins with "USE" but goes on with R and is refused,
  // while "SET@a=1" and "USE`db`" pass without a blank.
  char c = t[w.size()];
  return c == '(' || c == '@' || c == '`' || white_space_length_at(t, w.size()) != 0;
}

// Skips the word `w` and the white space after it when `t` begins with it.
bool eat_word(std::string_view& t, std::string_view w) {
  // On failure `t` stays untouched, so callers can try optional words one after another.
  if (!starts_with_word(t, w)) return false;
  t = skip_ws(t.substr(w.size()));
  return true;
}

// A name, or db.name giving name.
std::optional<std::string> qualified_name(std::string_view t, std::string_view& rest) {
  std::optional<std::string_view> first = parse_sql_identifier(t, rest);
  if (!first) return std::nullopt;
  // Blanks before the dot are allowed. They are skipped in a copy, so without a dot `rest` still
  // begins right after the first name.
  std::string_view after = skip_ws(rest);
  if (!after.empty() && after[0] == '.') {
    std::optional<std::string_view> second = parse_sql_identifier(after.substr(1), rest);
    if (!second) return std::nullopt;
    return std::string(*second);
  }
  return std::string(*first);
}


// Whether `found(i)` holds for some byte of `text` outside quotes.
template <typename F>
bool any_outside_quotes(std::string_view text, F found) {
  // The callback is inverted: false stops the walk at the first hit, and -1 is the sign that it
  // was stopped.
  return walk_outside_quotes(text, 0, [&](size_t i) { return !found(i); }) == -1;
}
}  // namespace

std::string_view statement_body(std::string_view s) {
  // Each round drops one comment, so a run of mixed comments is peeled off one by one. An unclosed
  // comment leaves an empty view, which the last branch returns.
  for (;;) {
    s = skip_ws(s);
    if (s.substr(0, 2) == "--" && (s.size() == 2 || white_space_length_at(s, 2) != 0)) {
      size_t lf = s.find('\n');
      s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
    } else if (!s.empty() && s[0] == '#') {
      size_t lf = s.find('\n');
      s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
    } else if (s.substr(0, 3) == "/*!" || s.substr(0, 4) == "/*M!") {
      size_t i = s[2] == '!' ? 3 : 4;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return skip_ws(s.substr(i));
    } else if (s.substr(0, 2) == "/*") {
      size_t close = s.find("*/", 2);
      s = close == std::string_view::npos ? std::string_view() : s.substr(close + 2);
    } else {
      return s;
    }
  }
}

bool is_table_lock_statement(std::string_view body) {
  std::string head = statement_head(body, 2);
  std::string_view h = head;
  if (h.rfind("LOCK ", 0) == 0) {
    h.remove_prefix(5);
  } else if (h.rfind("UNLOCK ", 0) == 0) {
    h.remove_prefix(7);
  } else {
    return false;
  }
  return h == "TABLE" || h == "TABLES" || h == "TABLES*/" || h == "TABLE*/";
}

bool is_session_statement(std::string_view body) {
  if (starts_with_word(body, "USE")) return true;
  if (!starts_with_word(body, "SET")) return false;
  std::string_view rest = skip_ws(body.substr(3));
  for (std::string_view w : {"GLOBAL", "PERSIST", "PERSIST_ONLY", "PASSWORD", "ROLE", "DEFAULT", "TRANSACTION",
                             "STATEMENT"}) {
    if (starts_with_word(rest, w)) return false;
  }
  // The missing dot after PERSIST is deliberate in effect: the one prefix matches both
  // "@@PERSIST." and "@@PERSIST_ONLY.".
  return !starts_with_nocase(rest, "@@GLOBAL.") && !starts_with_nocase(rest, "@@PERSIST");
}

std::optional<std::string> use_database(std::string_view body) {
  if (!starts_with_word(body, "USE")) return std::nullopt;
  std::string_view t = skip_ws(body.substr(3));
  if (!t.empty() && t[0] == '`') {
    std::string name;
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i] == '`') {
        // A doubled backtick is one backtick of the name, so `a``b` gives a`b. A name that is
        // never closed gives none.
        if (i + 1 < t.size() && t[i + 1] == '`') {
          name += '`';
          ++i;
          continue;
        }
        return name;
      }
      name += t[i];
    }
    return std::nullopt;
  }
  size_t end = 0;
  while (end < t.size() && t[end] != ';' && t[end] != '*' && white_space_length_at(t, end) == 0) ++end;
  if (end == 0) return std::nullopt;
  return std::string(t.substr(0, end));
}

bool is_create_table_select(std::string_view body) {
  std::string_view t = body;
  if (!eat_word(t, "CREATE")) return false;
  // The result is ignored because the word is optional.
  eat_word(t, "TEMPORARY");
  if (!eat_word(t, "TABLE")) return false;
  return any_outside_quotes(t, [&](size_t i) {
    if ((t[i] != 'S' && t[i] != 's') || !starts_with_word(t.substr(i), "SELECT")) return false;
    // The byte before must be a blank or "(", so the tail of a longer name such as my_select does
    // not count.
    const char before = i == 0 ? ' ' : t[i - 1];
    return before == '(' || before == ' ' || before == '\n' || before == '\t' || before == '\r';
  });
}

std::optional<std::string> keys_toggle_table(std::string_view body) {
  std::string_view t = body;
  if (!eat_word(t, "ALTER") || !eat_word(t, "TABLE")) return std::nullopt;
  std::string_view rest;
  std::optional<std::string> name = qualified_name(t, rest);
  if (!name) return std::nullopt;
  std::vector<std::string_view> words = collect_first_words(rest, 3);
  if (words.size() < 2) return std::nullopt;
  std::string action = statement_head(rest, 2);
  if (action != "DISABLE KEYS" && action != "ENABLE KEYS" && action != "DISABLE KEYS*/" &&
      action != "ENABLE KEYS*/") {
    return std::nullopt;
  }
  if (words.size() == 3 && words[2] != "*/") return std::nullopt;
  return name;
}

std::optional<std::string> insert_target_table(std::string_view body) {
  std::string_view t = skip_ws(body);
  if (!eat_word(t, "INSERT") && !eat_word(t, "REPLACE")) return std::nullopt;
  // The modifiers are taken in any order and number; the loop ends at the first other word.
  while (eat_word(t, "LOW_PRIORITY") || eat_word(t, "DELAYED") || eat_word(t, "HIGH_PRIORITY") ||
         eat_word(t, "IGNORE")) {
  }
  eat_word(t, "INTO");
  std::string_view rest;
  return qualified_name(t, rest);
}

bool uses_user_variable(std::string_view text) {
  // Most statements, and every dump row, hold no @ at all: that costs one memchr.
  if (text.find('@') == std::string_view::npos) return false;
  // The walk visits both bytes of "@@", so each must look at its neighbour on both sides: the
  // first finds its partner after it, the second before it.
  return any_outside_quotes(text, [&](size_t i) {
    if (text[i] != '@') return false;
    // @@name is a system variable, which the session replay carries.
    const bool system = (i > 0 && text[i - 1] == '@') || (i + 1 < text.size() && text[i + 1] == '@');
    return !system;
  });
}

bool has_select_word(std::string_view text) {
  return any_outside_quotes(text, [&](size_t i) {
    if (text[i] != 'S' && text[i] != 's') return false;
    const char before = i == 0 ? ' ' : text[i - 1];
    // Any byte that is not part of a word may stand on either side, so "=(SELECT*" counts but
    // sql_select_limit does not. The casts matter because isalnum is undefined for negative char
    // values.
    const bool word_start = !std::isalnum(static_cast<unsigned char>(before)) && before != '_';
    if (!word_start || !starts_with_nocase(text.substr(i), "SELECT")) return false;
    return i + 6 == text.size() || (!std::isalnum(static_cast<unsigned char>(text[i + 6])) && text[i + 6] != '_');
  });
}

bool has_top_level_comma(std::string_view text) {
  // Only quotes are tracked, so a comma inside parentheses counts as well.
  return any_outside_quotes(text, [&](size_t i) { return text[i] == ','; });
}

}  // namespace vdb
