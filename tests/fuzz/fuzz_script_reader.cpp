// The script reader and its statement splitter over arbitrary bytes: the
// statements do not depend on how the bytes arrive (read sizes of 1 to 256),
// positions never go back nor past the end, no byte ends the input early, and
// no statement is blank. The first byte picks the read size.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/script_reader.h"
#include "db/sql_text.h"
#include "fuzz_check.h"
#include "script_fixtures.h"

namespace {

std::vector<vdb::ScriptItem> read_all(std::string_view script, size_t chunk, size_t buffer) {
  std::atomic<bool> cancel{false};
  vdb::test::StringSource src(script, chunk);
  vdb::test::CollectQueue q;
  vdb::read_script_statements(cancel, src, q, 256, false, buffer);
  return std::move(q.items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = static_cast<size_t>(data[0]) + 1;
  std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<vdb::ScriptItem> whole = read_all(script, script.size() + 1, vdb::kScriptReadBuffer);
  std::vector<vdb::ScriptItem> pieces = read_all(script, chunk, 3);
  FUZZ_CHECK(whole.size() == pieces.size());
  uint64_t last = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    FUZZ_CHECK(whole[i].kind == pieces[i].kind && whole[i].text == pieces[i].text &&
               whole[i].position == pieces[i].position);
    // The source never fails, and a script is bytes: no byte ends the input.
    FUZZ_CHECK(whole[i].kind == vdb::ScriptItem::Kind::Statement);
    FUZZ_CHECK(vdb::has_non_white_space(whole[i].text));
    FUZZ_CHECK(whole[i].position >= last && whole[i].position <= script.size());
    last = whole[i].position;
  }

  // The splitter alone, line by line, never yields a blank statement.
  vdb::StatementSplitter sp = vdb::new_statement_splitter();
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= script.size()) {
    size_t lf = script.find('\n', start);
    size_t end = lf == std::string_view::npos ? script.size() : lf;
    vdb::split_script_line(sp, script.substr(start, end - start), out);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  for (const std::string& s : out) FUZZ_CHECK(vdb::has_non_white_space(s));
  // Every byte outside line breaks reaches some statement or stays pending:
  // the statements' bytes, less the delimiters', never exceed the script's.
  size_t kept = sp.pending.size();
  for (const std::string& s : out) kept += s.size();
  FUZZ_CHECK(kept <= script.size() + 1);
  FUZZ_CHECK(!sp.delimiter.empty());
  return 0;
}
