// The table-block scan over arbitrary bytes: the segments tile the script in
// order, reading each one alone with a fresh reader gives the statements
// (text and position) of reading the whole script, and every statement of a
// block is a part a block may hold, of the block's own table when it names one.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/script_reader.h"
#include "db/import/table_blocks.h"
#include "db/sql_text.h"
#include "fuzz_check.h"
#include "script_fixtures.h"

namespace {

// The statements of script[start, end), read as the importer reads a segment
// (no merging: a batch limit of one byte).
std::vector<vdb::ScriptItem> read_part(std::string_view script, uint64_t start, uint64_t end) {
  std::string_view part = script.substr(start, end == UINT64_MAX ? std::string_view::npos : end - start);
  std::atomic<bool> cancel{false};
  vdb::test::StringSource src(part);
  vdb::test::CollectQueue q;
  vdb::read_script_statements(cancel, src, q, 1, false, 7, start);
  return std::move(q.items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  std::atomic<bool> stop{false};
  vdb::test::StringSource src(script);
  std::vector<vdb::ScriptSegment> segments;
  vdb::scan_table_blocks(stop, stop, src, [&](vdb::ScriptSegment s) { segments.push_back(std::move(s)); });
  // Once the scan is over every block's end is settled (a hang here is a finding).
  for (vdb::ScriptSegment& s : segments) {
    FUZZ_CHECK(s.block() == (s.block_end != nullptr));
    if (s.block()) s.end = s.block_end->settled();
  }

  FUZZ_CHECK(!segments.empty() && segments.back().end == UINT64_MAX && !segments.back().block());
  uint64_t at = 0;
  std::vector<vdb::ScriptItem> pieces;
  for (const vdb::ScriptSegment& s : segments) {
    FUZZ_CHECK(s.start == at && s.start <= s.end);
    FUZZ_CHECK(s.end == UINT64_MAX || s.end <= script.size());
    at = s.end;
    std::vector<vdb::ScriptItem> items = read_part(script, s.start, s.end);
    if (s.block()) {
      FUZZ_CHECK(!items.empty());
      for (const vdb::ScriptItem& item : items) {
        // A merged INSERT carries the ";" the reader adds to every batch.
        std::string_view text = item.text;
        if (item.plain_insert && !text.empty() && text.back() == ';') text.remove_suffix(1);
        vdb::BlockStatement b = vdb::classify_block_statement(text);
        FUZZ_CHECK(b.part != vdb::BlockPart::Other);
        FUZZ_CHECK(b.table.empty() || b.table == s.table);
      }
    }
    for (vdb::ScriptItem& item : items) pieces.push_back(std::move(item));
  }
  std::vector<vdb::ScriptItem> whole = read_part(script, 0, UINT64_MAX);
  FUZZ_CHECK(whole.size() == pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    FUZZ_CHECK(vdb::trim_white_space(whole[i].text) == vdb::trim_white_space(pieces[i].text));
    FUZZ_CHECK(whole[i].position == pieces[i].position);
  }
  return 0;
}
