#include "db/import/table_blocks.h"

#include <array>
#include <cstring>
#include <vector>

#include "db/import/ascii.h"
#include "db/import/byte_scan.h"
#include "db/import/classify.h"
#include "db/import/routing.h"
#include "db/import/script_reader.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

// A strict left-to-right reader of the short statements a block holds: ASCII
// white space between tokens, keywords without regard to case.
class Tokens {
 public:
  explicit Tokens(std::string_view t) : t_(t) {}
  void skip() {
    while (!t_.empty() && is_ascii_blank(t_[0])) t_.remove_prefix(1);
  }
  // The next word ([A-Za-z0-9_$]+), or empty.
  std::string_view peek_word() {
    skip();
    size_t n = 0;
    while (n < t_.size() && is_word_byte(t_[n])) ++n;
    return t_.substr(0, n);
  }
  bool word(std::string_view w) {
    std::string_view got = peek_word();
    if (got.empty() || !nocase_equal(got, w)) return false;
    t_.remove_prefix(got.size());
    return true;
  }
  // Exactly `text` (case aside), not followed by a word byte.
  bool exact(std::string_view text) {
    skip();
    if (t_.size() < text.size() || !nocase_equal(t_.substr(0, text.size()), text)) return false;
    if (t_.size() > text.size() && is_word_byte(t_[text.size()])) return false;
    t_.remove_prefix(text.size());
    return true;
  }
  bool punct(char c) {
    skip();
    if (t_.empty() || t_[0] != c) return false;
    t_.remove_prefix(1);
    return true;
  }
  // A table or column name standing alone: `name` (no doubled backticks) or a word.
  std::optional<std::string> name() {
    skip();
    std::string_view n;
    if (!t_.empty() && t_[0] == '`') {
      size_t close = t_.find('`', 1);
      if (close == std::string_view::npos || close == 1) return std::nullopt;
      if (close + 1 < t_.size() && t_[close + 1] == '`') return std::nullopt;
      n = t_.substr(1, close - 1);
      t_.remove_prefix(close + 1);
    } else {
      n = peek_word();
      if (n.empty()) return std::nullopt;
      t_.remove_prefix(n.size());
    }
    if (!t_.empty() && t_[0] == '.') return std::nullopt;
    return std::string(n);
  }
  bool at_end() {
    skip();
    return t_.empty();
  }
  std::string_view rest() const { return t_; }

 private:
  std::string_view t_;
};

// The statement without comments before it and without the version comment
// around it; none when a version comment may not run on every server or
// leaves text after it.
std::optional<std::string_view> statement_core(std::string_view statement) {
  std::string_view trimmed = trim_white_space(statement);
  std::string_view body = statement_body(trimmed);
  if (body.empty()) return std::nullopt;  // comments alone
  size_t at = static_cast<size_t>(body.data() - trimmed.data());
  size_t j = at;
  while (j > 0 && is_ascii_blank(trimmed[j - 1])) --j;
  size_t digits = 0;
  while (j > 0 && trimmed[j - 1] >= '0' && trimmed[j - 1] <= '9') --j, ++digits;
  const bool versioned = j >= 3 && trimmed.substr(j - 3, 3) == "/*!";
  if (j >= 4 && trimmed.substr(j - 4, 4) == "/*M!") return std::nullopt;
  body = trim_white_space(body);
  if (!versioned) return body;
  // /*!NNNNN runs on every server this talks to; longer numbers may not.
  if (digits != 0 && digits != 5) return std::nullopt;
  if (body.size() < 2 || body.substr(body.size() - 2) != "*/") return std::nullopt;
  body = trim_white_space(body.substr(0, body.size() - 2));
  if (body.find("*/") != std::string_view::npos) return std::nullopt;
  return body;
}

// Words that let a CREATE TABLE read or write another object: foreign keys,
// sequences, tables copied or merged, engines that store elsewhere.
bool create_reaches_elsewhere(std::string_view text) {
  static constexpr std::array<std::string_view, 14> kWords = {
      "FOREIGN", "REFERENCES", "SELECT", "LIKE", "NEXTVAL", "LASTVAL", "SETVAL", "NEXT", "PREVIOUS",
      "UNION", "SEQUENCE", "CONNECTION", "ENGINE", "TYPE"};
  static constexpr std::array<std::string_view, 5> kEngines = {"InnoDB", "MyISAM", "Aria", "MEMORY", "HEAP"};
  bool reaches = false;
  std::string_view prev;
  walk_outside_quotes(text, 0, [&](size_t i) {
    // A comment could hide a quote from this walk.
    const std::string_view from = text.substr(i);
    if (from[0] == '#' || from.substr(0, 2) == "--" || (from.substr(0, 2) == "/*" && from.substr(0, 3) != "/*!")) {
      reaches = true;
      return false;
    }
    if (!is_word_byte(text[i]) || (i > 0 && is_word_byte(text[i - 1]))) return true;
    size_t n = 0;
    while (i + n < text.size() && is_word_byte(text[i + n])) ++n;
    std::string_view w = text.substr(i, n);
    // The word after ENGINE= / TYPE= must be an engine that keeps rows here.
    if (nocase_equal(prev, "ENGINE") || nocase_equal(prev, "TYPE")) {
      bool known = false;
      for (std::string_view e : kEngines) known = known || nocase_equal(w, e);
      if (!known) {
        reaches = true;
        return false;
      }
      prev = {};
      return true;
    }
    for (std::string_view k : kWords) {
      if (nocase_equal(w, k)) {
        if (k == "ENGINE" || k == "TYPE") {
          prev = k;
          return true;
        }
        reaches = true;
        return false;
      }
    }
    return true;
  });
  return reaches || !prev.empty();
}

// True when `values` is tuples of literals only: numbers, strings (with an
// introducer or X/B/N prefix), NULL, TRUE, FALSE. Anything else (a function,
// a variable, a subquery, a column, a comment) might read another table.
bool literal_tuples_only(std::string_view v) {
  const char* p = v.data();
  const size_t n = v.size();
  size_t i = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '\'' || c == '"') {
      const size_t j = quoted_literal_end(p, i, n);
      if (j >= n) return false;
      i = j + 1;
      continue;
    }
    if (c == '(' || c == ')' || c == ',' || c == '.' || c == '+' || is_ascii_blank(c)) {
      ++i;
      continue;
    }
    if (c == '-') {
      if (i + 1 < n && p[i + 1] == '-') return false;  // a comment
      ++i;
      continue;
    }
    if (!is_word_byte(c)) return false;
    size_t j = i;
    while (j < n && is_word_byte(p[j])) ++j;
    std::string_view w = v.substr(i, j - i);
    const char next = j < n ? p[j] : 0;
    const bool number = c >= '0' && c <= '9';
    const bool constant = nocase_equal(w, "NULL") || nocase_equal(w, "TRUE") || nocase_equal(w, "FALSE");
    const bool prefix = w.size() == 1 && std::strchr("xXbBnN", c) != nullptr && next == '\'';
    bool introducer = false;
    if (c == '_' && w.size() > 1) {
      size_t k = j;
      while (k < n && is_ascii_blank(p[k])) ++k;
      introducer = k < n && (p[k] == '\'' || p[k] == '"' || (p[k] >= '0' && p[k] <= '9') ||
                             ((p[k] == 'x' || p[k] == 'X' || p[k] == 'b' || p[k] == 'B') && k + 1 < n && p[k + 1] == '\''));
    }
    if (!number && !constant && !prefix && !introducer) return false;
    i = j;
  }
  return true;
}

BlockStatement classify_insert(Tokens& t) {
  BlockStatement out;
  t.word("IGNORE");
  if (!t.word("INTO")) return out;
  std::optional<std::string> table = t.name();
  if (!table) return out;
  if (t.punct('(')) {
    for (;;) {
      if (!t.name()) return out;
      if (t.punct(')')) break;
      if (!t.punct(',')) return out;
    }
  }
  if (!t.word("VALUES") && !t.word("VALUE")) return out;
  if (t.at_end() || !literal_tuples_only(t.rest())) return out;
  out.part = BlockPart::Insert;
  out.table = std::move(*table);
  return out;
}

// The INSERT of a block that `line` holds, when the line is that INSERT, its
// ";" and blanks, and nothing else. Such a line, read where nothing is pending,
// is the one statement the splitter would cut from it (its walk knows no
// quote, comment or ";" the walk of literal tuples did not refuse), and
// leaves nothing pending: the scan need not split it.
std::optional<BlockStatement> whole_line_insert(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && is_ascii_blank(line[end - 1])) --end;
  if (end == 0 || line[end - 1] != ';') return std::nullopt;
  size_t begin = 0;
  while (begin < end && is_ascii_blank(line[begin])) ++begin;
  std::string_view statement = line.substr(begin, end - 1 - begin);
  if (!nocase_equal(statement.substr(0, 6), "INSERT") && !nocase_equal(statement.substr(0, 7), "REPLACE")) {
    return std::nullopt;
  }
  BlockStatement b = classify_block_statement(statement);
  if (b.part != BlockPart::Insert) return std::nullopt;
  return b;
}

// The block statement of an INSERT whose head (up to VALUES) is all of
// `line`, as newer mariadb-dump versions write it, a tuple list a line after it.
std::optional<BlockStatement> insert_head_line(std::string_view line) {
  std::string_view head = trim_white_space(line);
  if (head.size() < 6 || !nocase_equal(head.substr(head.size() - 6), "VALUES")) return std::nullopt;
  if (!nocase_equal(head.substr(0, 6), "INSERT") && !nocase_equal(head.substr(0, 7), "REPLACE")) return std::nullopt;
  BlockStatement b = classify_block_statement(std::string(head) + " (0)");
  if (b.part != BlockPart::Insert) return std::nullopt;
  return b;
}

// For a line of such an INSERT: the "," or ";" it ends with when the rest is
// tuples of literals only (which then holds no quote, comment or ";" the
// splitter would see); none for any other line.
std::optional<char> tuple_line_end(std::string_view line) {
  std::string_view t = trim_white_space(line);
  if (t.size() < 3 || t.front() != '(' || (t.back() != ',' && t.back() != ';')) return std::nullopt;
  if (!literal_tuples_only(t.substr(0, t.size() - 1))) return std::nullopt;
  return t.back();
}

}  // namespace

BlockStatement classify_block_statement(std::string_view statement) {
  BlockStatement out;
  std::optional<std::string_view> core = statement_core(statement);
  if (!core || core->empty()) return out;
  Tokens t(*core);
  std::string_view first = t.peek_word();
  auto named = [&](BlockPart part, std::optional<std::string> table) {
    if (table) out = BlockStatement{part, std::move(*table)};
  };
  if (nocase_equal(first, "INSERT") || nocase_equal(first, "REPLACE")) {
    t.word(first);
    return classify_insert(t);
  }
  if (t.word("DROP")) {
    if (!t.word("TABLE") || !t.word("IF") || !t.word("EXISTS")) return out;
    std::optional<std::string> table = t.name();
    if (t.at_end()) named(BlockPart::DropTable, std::move(table));
    return out;
  }
  if (t.word("SET")) {
    if (t.exact("@saved_cs_client")) {
      if (t.punct('=') && t.exact("@@character_set_client") && t.at_end()) out.part = BlockPart::SaveCharset;
      return out;
    }
    if (!t.word("character_set_client") || !t.punct('=')) return out;
    if (t.exact("@saved_cs_client")) {
      if (t.at_end()) out.part = BlockPart::RestoreCharset;
      return out;
    }
    std::string_view charset = t.peek_word();
    if (!charset.empty() && t.word(charset) && t.at_end()) out.part = BlockPart::SetCharset;
    return out;
  }
  if (t.word("CREATE")) {
    if (!t.word("TABLE")) return out;
    std::optional<std::string> table = t.name();
    if (!table || !t.punct('(') || create_reaches_elsewhere(t.rest())) return out;
    named(BlockPart::CreateTable, std::move(table));
    return out;
  }
  if (t.word("LOCK")) {
    if (!t.word("TABLES") && !t.word("TABLE")) return out;
    std::optional<std::string> table = t.name();
    if (t.word("WRITE") && t.at_end()) named(BlockPart::Lock, std::move(table));
    return out;
  }
  if (t.word("UNLOCK")) {
    if ((t.word("TABLES") || t.word("TABLE")) && t.at_end()) out.part = BlockPart::Unlock;
    return out;
  }
  if (t.word("ALTER")) {
    if (!t.word("TABLE")) return out;
    std::optional<std::string> table = t.name();
    if ((t.word("DISABLE") || t.word("ENABLE")) && t.word("KEYS") && t.at_end()) {
      named(BlockPart::KeysToggle, std::move(table));
    }
    return out;
  }
  return out;
}

void BlockEnd::grow(uint64_t end) {
  std::lock_guard<std::mutex> lock(mu_);
  end_ = end;
  cv_.notify_all();
}

void BlockEnd::settle() {
  std::lock_guard<std::mutex> lock(mu_);
  settled_ = true;
  cv_.notify_all();
}

uint64_t BlockEnd::known() const {
  std::lock_guard<std::mutex> lock(mu_);
  return end_;
}

uint64_t BlockEnd::wait_past(uint64_t at) const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return settled_ || end_ > at; });
  return end_;
}

void TableBlockFinder::add(const BlockStatement& s, std::optional<uint64_t> clean_before,
                           std::optional<uint64_t> clean_after) {
  if (finished_) return;
  if (state_ != State::None) {
    const bool own = s.table == table_;
    std::optional<State> next;
    switch (state_) {
      case State::AfterDrop:
        if (s.part == BlockPart::SaveCharset) next = State::AfterSave;
        if (s.part == BlockPart::CreateTable && own) next = State::Data;
        break;
      case State::AfterSave:
        if (s.part == BlockPart::SetCharset) next = State::AfterSet;
        break;
      case State::AfterSet:
        if (s.part == BlockPart::CreateTable && own) next = State::AfterCreate;
        break;
      case State::AfterCreate:
        if (s.part == BlockPart::RestoreCharset) next = State::Data;
        break;
      case State::Data:
        if (s.part == BlockPart::Unlock || ((s.part == BlockPart::Lock || s.part == BlockPart::KeysToggle ||
                                             s.part == BlockPart::Insert) && own)) {
          next = State::Data;
        }
        break;
      case State::None:
        break;
    }
    if (next) {
      state_ = *next;
      if (state_ == State::Data) {
        // Only a clean point can end the block; what follows the last one
        // goes back to script order.
        if (clean_after) {
          end_ = clean_after;
          tail_ = false;
          if (emitted_end_) {
            emitted_end_->grow(*end_);
          } else {
            // Sure now: its readers may start while the scan goes on.
            if (statements_since_) emit_(ScriptSegment{emitted_to_, start_, {}, nullptr});
            const uint64_t start = statements_since_ ? start_ : emitted_to_;
            emitted_end_ = std::make_shared<BlockEnd>(*end_);
            emit_(ScriptSegment{start, 0, table_, emitted_end_});
          }
        } else {
          tail_ = true;
        }
      }
      return;
    }
    close_candidate();
  }
  if (s.part == BlockPart::DropTable && clean_before) {
    state_ = State::AfterDrop;
    table_ = s.table;
    start_ = *clean_before;
    end_.reset();
    tail_ = false;
    return;
  }
  statements_since_ = true;
}

void TableBlockFinder::close_candidate() {
  if (emitted_end_) {
    emitted_end_->settle();
    emitted_end_.reset();
    emitted_to_ = *end_;
    statements_since_ = tail_;
  } else {
    statements_since_ = true;
  }
  state_ = State::None;
  end_.reset();
  tail_ = false;
}

void TableBlockFinder::finish() {
  if (finished_) return;
  if (state_ != State::None) close_candidate();
  finished_ = true;
  emit_(ScriptSegment{emitted_to_, UINT64_MAX, {}, nullptr});
}

void scan_table_blocks(const std::atomic<bool>& cancel, const std::atomic<bool>& stop, ByteSource& source,
                       const std::function<void(ScriptSegment)>& emit) {
  TableBlockFinder finder(emit);
  ScriptLines lines(source, kScriptReadBuffer, true);
  StatementSplitter splitter = new_statement_splitter();
  std::vector<std::string> done;
  // The last clean point with no statement ended since: a fresh reader
  // started there reads the next statement as this one does.
  std::optional<uint64_t> open_start = 0;
  bool clean = true;  // nothing pending before the next line
  // An INSERT written a tuple list a line, read so far line by line, with
  // what the splitter would hold had it read those lines.
  std::optional<BlockStatement> tuple_insert;
  std::string held;
  while (!cancel.load(std::memory_order_relaxed) && !stop.load(std::memory_order_relaxed)) {
    std::string_view text;
    if (lines.next(text) <= 0) break;
    const uint64_t at = lines.position();
    if (tuple_insert) {
      if (std::optional<char> end = tuple_line_end(text)) {
        if (*end == ',') {
          held.append(text);
          held += '\n';
          continue;
        }
        finder.add(*tuple_insert, open_start, at);
        tuple_insert.reset();
        held.clear();
        open_start = at;
        clean = true;
        splitter.pending.assign(1, '\n');
        continue;
      }
      // Anything else: the splitter goes on from where it would be.
      tuple_insert.reset();
      splitter.pending.swap(held);
      held.clear();
    } else if (clean) {
      // Nearly all of a dump's bytes are such lines: one walk instead of two.
      if (std::optional<BlockStatement> insert = whole_line_insert(text)) {
        finder.add(*insert, open_start, at);
        open_start = at;
        splitter.pending.assign(1, '\n');  // what the splitter leaves after a line ending in ";"
        continue;
      }
      if (std::optional<BlockStatement> head = insert_head_line(text)) {
        tuple_insert = std::move(head);
        held = splitter.pending;
        held.append(text);
        held += '\n';
        clean = false;
        continue;
      }
    }
    done.clear();
    split_script_line(splitter, text, done);
    clean = splitter.open_quote == 0 && !splitter.in_block_comment && splitter.delimiter == ";" &&
            !has_non_white_space(splitter.pending);
    for (size_t i = 0; i < done.size(); ++i) {
      std::optional<uint64_t> after;
      if (clean && i + 1 == done.size()) after = at;
      finder.add(classify_block_statement(done[i]), i == 0 ? open_start : std::nullopt, after);
    }
    if (clean) {
      open_start = at;
    } else if (!done.empty()) {
      open_start.reset();
    }
    if (!done.empty() && done.back().capacity() > splitter.pending.capacity()) {
      // The next statement grows in the last one's buffer: a fresh one per
      // statement of a megabyte maps and faults in new pages every time.
      done.back().assign(splitter.pending);
      splitter.pending.swap(done.back());
    }
  }
  finder.finish();
}

}  // namespace vdb
