#include "db/import/convert.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "db/import/column_list.h"
#include "db/import/key_length.h"
#include "db/import/patterns.h"
#include "db/import/table_fixes.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

using convert_detail::compile_pattern;

VDB_CONVERT_PATTERN(definer_pattern,
                    "(?i)\\s*\\bDEFINER\\s*=\\s*(?:`[^`]*`|'[^']*'|[^@\\s]+)@(?:`[^`]*`|'[^']*'|[^\\s]+)")
VDB_CONVERT_PATTERN(table_ddl_pattern, "(?i)^\\s*(?:CREATE(?:\\s+TEMPORARY)?\\s+TABLE|ALTER\\s+TABLE)\\b")
// The option word must end where the word ends: a column named parallelism
// keeps its name.
VDB_CONVERT_PATTERN(table_option_pattern,
                    "(?i)\\s+(COMPRESSION|REPLICA_NUM|BLOCK_SIZE|USE_BLOOM_FILTER|TABLET_SIZE|PCTFREE|PCTUSED|"
                    "TABLEGROUP|PRIMARY_ZONE|PROGRESSIVE_MERGE_NUM|LOCALITY|EXPIRE_INFO|DUPLICATE_SCOPE|"
                    "MAX_USED_PART_ID|PARALLEL|ORGANIZATION|LOB_INROW_THRESHOLD|AUTO_INCREMENT_MODE|"
                    "STORAGE_FORMAT_VERSION|STORAGE_CACHE_POLICY|TABLET_ID|DOP)\\b\\s*=?\\s*"
                    "('[^']*'|\"[^\"]*\"|[A-Za-z0-9_.]+)")
VDB_CONVERT_PATTERN(index_scope_pattern, "(?i)\\s+(?:GLOBAL|LOCAL)\\b(\\s*(?:,|\\)|COMMENT\\b|$))")
VDB_CONVERT_PATTERN(partition_pattern, "(?is)\\s+PARTITION\\s+BY\\b")

struct TypeName {
  const char* pattern;
  const char* replacement;
};
constexpr TypeName kTypeNames[] = {
    {"(?i)\\bNVARCHAR2\\b", "VARCHAR"}, {"(?i)\\bVARCHAR2\\b", "VARCHAR"},     {"(?i)\\bNCLOB\\b", "LONGTEXT"},
    {"(?i)\\bCLOB\\b", "LONGTEXT"},     {"(?i)\\bNUMBER\\b", "DECIMAL"},        {"(?i)\\bBINARY_DOUBLE\\b", "DOUBLE"},
    {"(?i)\\bBINARY_FLOAT\\b", "FLOAT"},
};
constexpr size_t kTypeNameCount = sizeof kTypeNames / sizeof kTypeNames[0];

// The seven type-name patterns, compiled together on first use (an array of
// plain pointers, so nothing is torn down at exit while a thread may still convert).
const std::array<const RE2*, kTypeNameCount>& type_name_patterns() {
  static const std::array<const RE2*, kTypeNameCount> compiled = [] {
    std::array<const RE2*, kTypeNameCount> out{};
    for (size_t i = 0; i < kTypeNameCount; ++i) out[i] = compile_pattern(kTypeNames[i].pattern);
    return out;
  }();
  return compiled;
}

// Where each byte of a statement stands: in SQL the server reads as code (the
// inside of a versioned comment /*! ... */ included), or inside a quoted
// string or name, or a plain comment. Rewrites touch code only.
class Regions {
 public:
  explicit Regions(std::string_view sql) : code_(sql.size(), true) {
    size_t i = 0;
    constexpr size_t kNone = std::string_view::npos;
    size_t versioned = kNone;  // start of the open versioned comment
    while (i < sql.size()) {
      const char c = sql[i];
      if (c == '\'' || c == '"' || c == '`') {
        i = mark(i, skip_quoted_run(sql, i));
      } else if (versioned != kNone && c == '*' && i + 1 < sql.size() && sql[i + 1] == '/') {
        i = mark(i, i + 2);
        versioned_.emplace_back(versioned, i);
        versioned = kNone;
      } else if (versioned == kNone && c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
        const size_t bang = (i + 2 < sql.size() && sql[i + 2] == 'M') ? i + 3 : i + 2;
        if (bang < sql.size() && sql[bang] == '!') {
          versioned = i;
          size_t body = bang + 1;
          while (body < sql.size() && sql[body] >= '0' && sql[body] <= '9') ++body;
          i = mark(i, body);
        } else {
          const size_t end = sql.find("*/", i + 2);
          i = mark(i, end == std::string_view::npos ? sql.size() : end + 2);
        }
      } else if (c == '#' || (c == '-' && starts_dash_comment(sql, i))) {
        const size_t end = sql.find('\n', i);
        i = mark(i, end == std::string_view::npos ? sql.size() : end);
      } else {
        ++i;
      }
    }
    if (versioned != kNone) versioned_.emplace_back(versioned, sql.size());
  }

  bool is_code(size_t pos) const { return pos < code_.size() && code_[pos]; }

  // The versioned comment [start, end) that holds `pos`, if any.
  std::optional<std::pair<size_t, size_t>> versioned_around(size_t pos) const {
    for (const auto& v : versioned_) {
      if (pos >= v.first && pos < v.second) return v;
    }
    return std::nullopt;
  }

 private:
  // "-- " starts a comment only when the second dash is followed by white
  // space or a control character, or ends the text.
  static bool starts_dash_comment(std::string_view sql, size_t i) {
    if (i + 1 >= sql.size() || sql[i + 1] != '-') return false;
    return i + 2 >= sql.size() || static_cast<unsigned char>(sql[i + 2]) <= ' ';
  }

  size_t mark(size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) code_[k] = false;
    return to;
  }

  std::vector<bool> code_;
  std::vector<std::pair<size_t, size_t>> versioned_;
};

// Where the match's first byte that is not white space lies.
size_t word_start(std::string_view text, const re2::StringPiece& match) {
  const std::string_view m(match.data(), match.size());
  const std::string_view t = trim_white_space(m);
  const size_t at = static_cast<size_t>(match.data() - text.data());
  return t.empty() ? at : static_cast<size_t>(t.data() - text.data());
}

// Replaces the matches of `re` that start, past their leading white space, in
// code (at most one when `first_only`), expanding \1 in `rewrite`.
std::string replace_in_code(std::string_view text, const RE2& re, std::string_view rewrite, bool first_only) {
  const Regions regions(text);
  const re2::StringPiece input(text.data(), text.size());
  const int ngroups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(ngroups));
  std::string out;
  size_t copied = 0, pos = 0;
  bool replaced = false;
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), ngroups)) {
    const re2::StringPiece& m = groups[0];
    const size_t start = static_cast<size_t>(m.data() - text.data());
    if (!regions.is_code(word_start(text, m))) {
      pos = start + 1;
      continue;
    }
    out.append(text.substr(copied, start - copied));
    re.Rewrite(&out, re2::StringPiece(rewrite.data(), rewrite.size()), groups.data(), ngroups);
    copied = start + m.size();
    pos = m.empty() ? copied + 1 : copied;
    replaced = true;
    if (first_only) break;
  }
  if (!replaced) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Removes the first PARTITION BY in code and everything after it; when it lies
// inside a versioned comment, that comment goes whole (with the white space
// before it) and what follows the comment stays.
std::string remove_partitioning(std::string_view text) {
  const Regions regions(text);
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= text.size() && partition_pattern().Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t start = static_cast<size_t>(m.data() - text.data());
    const size_t word = word_start(text, m);
    if (!regions.is_code(word)) {
      pos = start + 1;
      continue;
    }
    if (auto v = regions.versioned_around(word)) {
      size_t from = v->first;
      std::string_view before = trim_white_space(text.substr(0, from));
      from = before.empty() ? from : static_cast<size_t>(before.data() - text.data()) + before.size();
      std::string out(text.substr(0, from));
      out.append(text.substr(v->second));
      return out;
    }
    return std::string(text.substr(0, start));
  }
  return std::string(text);
}

// The first word after leading white space, up to a space, tab, line break or
// "(", with ASCII letters upper-cased.
std::string head_word(std::string_view sql) {
  const std::string_view t = trim_white_space(sql);
  std::string word;
  for (char c : t) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(') break;
    word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (word.size() > 6) break;  // longer than either word looked for
  }
  return word;
}

}  // namespace

std::string convert_to_mysql(std::string_view sql) {
  const std::string head = head_word(sql);
  if (head != "CREATE" && head != "ALTER") return std::string(sql);

  std::string text(sql);
  if (head == "CREATE") text = replace_in_code(text, definer_pattern(), "", true);

  if (RE2::PartialMatch(text, table_ddl_pattern())) {
    text = replace_in_code(text, table_option_pattern(), "", false);
    text = replace_in_code(text, index_scope_pattern(), "\\1", false);
    text = remove_partitioning(text);
    text = add_auto_increment_key(text);
    const int bytes_per_char = charset_bytes_per_char(text);
    text = fix_row_size(text, bytes_per_char);
    text = fix_index_key_lengths(text, bytes_per_char);
  }

  const auto& types = type_name_patterns();
  for (size_t i = 0; i < kTypeNameCount; ++i) text = replace_in_code(text, *types[i], kTypeNames[i].replacement, false);
  return text;
}

}  // namespace vdb
