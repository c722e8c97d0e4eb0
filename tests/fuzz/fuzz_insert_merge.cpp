// INSERT splitting, tuple lists and merging over arbitrary bytes, with the
// classifiers and routing readers alongside: the split gives a prefix of the
// statement and a well-formed list whose tuples rejoin into a well-formed
// list; merging keeps every tuple, in order, and no merged statement passes
// the limit unless one statement alone did. Lines of the input are the
// statements; the first byte picks the limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/classify.h"
#include "db/import/routing.h"
#include "fuzz_check.h"
#include "types/utf8.h"

namespace {

class Collect : public vdb::ScriptQueue {
 public:
  bool send(vdb::ScriptItem item) override {
    items.push_back(std::move(item.text));
    return true;
  }
  std::vector<std::string> items;
};

// The tuples of a statement that splits, else none.
std::vector<std::string> tuples_of(std::string_view statement) {
  std::vector<std::string> out;
  if (auto parts = vdb::split_insert_values(statement)) {
    for (std::string_view t : vdb::split_value_tuples(parts->values)) out.emplace_back(t);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t limit = 16 + static_cast<uint64_t>(data[0]) * 4;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> statements;
  size_t start = 0;
  while (start <= input.size()) {
    size_t lf = input.find('\n', start);
    size_t end = lf == std::string_view::npos ? input.size() : lf;
    statements.emplace_back(input.substr(start, end - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }

  std::vector<std::string> all_tuples;
  size_t longest = 0;
  for (const std::string& s : statements) {
    if (auto parts = vdb::split_insert_values(s)) {
      FUZZ_CHECK(parts->prefix.data() == s.data());
      FUZZ_CHECK(parts->values.data() >= s.data() && parts->values.data() + parts->values.size() <= s.data() + s.size());
      FUZZ_CHECK(vdb::is_well_formed_tuple_list(parts->values));
      std::vector<std::string_view> tuples = vdb::split_value_tuples(parts->values);
      FUZZ_CHECK(!tuples.empty());
      std::string rejoined;
      for (std::string_view t : tuples) {
        FUZZ_CHECK(t.front() == '(' && t.back() == ')');
        if (!rejoined.empty()) rejoined += ',';
        rejoined += t;
        all_tuples.emplace_back(t);
      }
      FUZZ_CHECK(vdb::is_well_formed_tuple_list(rejoined));
      longest = std::max(longest, parts->prefix.size() + 1 + parts->values.size());
    }
    // Previews are shown and logged: UTF-8 and at most 100 characters and a
    // mark, whatever the script's bytes.
    std::string preview = vdb::statement_preview(s);
    FUZZ_CHECK(preview.size() <= 100 * 4 + 3);
    FUZZ_CHECK(vdb::is_valid_utf8(preview));
    (void)vdb::statement_target_table(s);
    (void)vdb::is_create_or_drop_table(s);
    (void)vdb::needs_import_barrier(s);
    std::string_view body = vdb::statement_body(s);
    (void)vdb::is_session_statement(body);
    (void)vdb::is_table_lock_statement(body);
    (void)vdb::is_create_table_select(body);
    (void)vdb::keys_toggle_table(body);
    (void)vdb::insert_target_table(body);
    (void)vdb::use_database(body);
    (void)vdb::has_select_word(body);
    if (vdb::uses_user_variable(s)) FUZZ_CHECK(s.find('@') != std::string::npos);
  }

  vdb::InsertMerger merger(limit);
  Collect q;
  for (size_t i = 0; i < statements.size(); ++i) FUZZ_CHECK(vdb::merge_or_queue_statement(merger, statements[i], i, q));
  FUZZ_CHECK(vdb::flush_merged_insert(merger, q));
  std::vector<std::string> merged_tuples;
  for (const std::string& item : q.items) {
    std::vector<std::string> t = tuples_of(item);
    merged_tuples.insert(merged_tuples.end(), t.begin(), t.end());
    if (!t.empty()) FUZZ_CHECK(item.size() <= std::max<uint64_t>(limit, longest) + 1);
  }
  FUZZ_CHECK(merged_tuples == all_tuples);
  return 0;
}
