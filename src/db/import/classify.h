// Statement classification and INSERT merging for the script importer: which
// statements are data, which table they concern, which must wait for the data
// before them, and the packing of runs of INSERTs into multi-row INSERTs.
// Everything works on the statement text alone; keyword tests compare ASCII
// letters without regard to case. Pure functions (the merger is owned by one
// reader); safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/import/script_item.h"

namespace vdb {

// Walks `text` outside and inside quotes as the importer's readers read them:
// ', " and ` open a quote, a backslash escapes the next byte inside ' and ",
// a quote ends at its own character. Calls `outside(i)` for every byte outside
// quotes that does not open one; stops early when it returns false.
// Returns whether a quote is still open at the end (or -1 when stopped early).
template <typename F>
int walk_outside_quotes(std::string_view text, size_t from, F&& outside) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == '\\' && quote != '`') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      continue;
    }
    if (!outside(i)) return -1;
  }
  return quote != 0 ? 1 : 0;
}

// At most `n` words of `text`: leading white space skipped, split at runs of
// Unicode white space. The words are views into `text`.
std::vector<std::string_view> collect_first_words(std::string_view text, size_t n);

// The first `n` words joined by single blanks, ASCII letters upper-cased.
std::string statement_head(std::string_view text, size_t n);

// True when the first word is INSERT or REPLACE.
bool is_insert_statement(std::string_view statement);

// True when the 2-word head is at least 10 bytes and begins with DROP TABLE.
bool is_drop_table(std::string_view statement);

// True for DROP TABLE and for a CREATE TABLE that is neither ... LIKE nor ... SELECT
// (CREATE TABLE name AS SELECT and CREATE TABLE IF NOT EXISTS ... count as true).
bool is_create_or_drop_table(std::string_view statement);

// True when the statement must wait until every data batch before it is
// written and committed: all but CREATE [TEMPORARY] TABLE, DROP TABLE, SET
// and USE. A view, and anything created OR REPLACE (a trigger, a table made by
// SELECT), reads or changes what the queued rows touch, so those wait too.
bool needs_import_barrier(std::string_view statement);

// The table of INSERT INTO / REPLACE INTO / CREATE TABLE / DROP TABLE, as
// written (for db.table the table); none for any other statement.
std::optional<std::string> statement_target_table(std::string_view statement);

// An identifier at the start of `text` (after white space): `...` without
// un-doubling, or the run up to white space, "(", "." or ";". Sets `rest` to
// the text after it. None when there is none.
std::optional<std::string_view> parse_sql_identifier(std::string_view text, std::string_view& rest);

// The parts of an INSERT/REPLACE ... VALUES statement: the text through the
// keyword VALUES, and the well-formed tuple list after it (trimmed, without a
// final ";"). None for anything else (... SELECT, ... ON DUPLICATE KEY UPDATE).
struct InsertValues {
  std::string_view prefix;
  std::string_view values;
  bool user_variable = false;  // the tuples name a user variable (@name) outside quotes
};
std::optional<InsertValues> split_insert_values(std::string_view statement);

// True when `text` is a comma-separated list of parenthesised tuples.
bool is_well_formed_tuple_list(std::string_view text);

// The top-level tuples of a list that passed is_well_formed_tuple_list, each
// from "(" to ")" inclusive.
std::vector<std::string_view> split_value_tuples(std::string_view list);

// A one-line preview: the first 400 characters with white space runs collapsed
// to single blanks, cut to 100 characters, "…" when anything was cut.
std::string statement_preview(std::string_view statement);

// Adds each name lower-cased to `set`.
void insert_lowercased_names(std::vector<std::string> names, std::unordered_set<std::string>& set);

// `text` lower-cased: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// capitals; other characters unchanged.
std::string lowercase_name(std::string_view text);

// The pending merged INSERT of the script reader.
struct InsertMerger {
  explicit InsertMerger(uint64_t limit_bytes) : limit(limit_bytes) {}
  std::string prefix;
  std::string text;
  uint64_t position = 0;
  uint64_t limit;
  bool pending = false;
  bool plain = false;  // every statement merged so far is an INSERT/REPLACE reading no user variable
};

// Offers one statement: a mergeable INSERT joins the pending batch when its
// head is byte-for-byte the same and the batch stays within the limit;
// anything else flushes the batch and is queued unchanged. A batch of INSERTs
// that read no user variable is queued as a plain_insert. False when the
// queue has closed.
bool merge_or_queue_statement(InsertMerger& merger, std::string statement, uint64_t position, ScriptQueue& queue);

// Queues the pending batch, if any, with a final ";". False when the queue has closed.
bool flush_merged_insert(InsertMerger& merger, ScriptQueue& queue);

}  // namespace vdb
