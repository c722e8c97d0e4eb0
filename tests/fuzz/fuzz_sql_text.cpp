// The statement splitter and the statement classes over arbitrary bytes: the
// pieces are in-order views into the input, only semicolons, white space and
// plain comments lie between them, and each piece splits again into exactly
// itself.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sql_text.h"
#include "fuzz_check.h"

namespace {

// True when `gap` holds no statement: semicolons, white space and comments
// that are not executable ones.
bool only_separators(std::string_view gap) { return vdb::split_statements(gap).empty(); }

void check_trim(std::string_view text) {
  std::string_view t = vdb::trim_white_space(text);
  FUZZ_CHECK(t.data() >= text.data() && t.data() + t.size() <= text.data() + text.size());
  FUZZ_CHECK(vdb::trim_white_space(t) == t);
  FUZZ_CHECK(vdb::has_non_white_space(t) == vdb::has_non_white_space(text));
  FUZZ_CHECK(t.empty() == !vdb::has_non_white_space(text));
  // The two classes have no first word in common.
  FUZZ_CHECK(!(vdb::returns_rows(text) && vdb::is_maintenance_statement(text)));
  FUZZ_CHECK(vdb::returns_rows(text) == vdb::returns_rows(t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces = vdb::split_statements(sql);
  const char* at = sql.data();
  for (std::string_view p : pieces) {
    FUZZ_CHECK(p.data() >= at && p.data() + p.size() <= sql.data() + sql.size());
    FUZZ_CHECK(only_separators(std::string_view(at, static_cast<size_t>(p.data() - at))));
    FUZZ_CHECK(vdb::has_non_white_space(p));
    std::vector<std::string_view> again = vdb::split_statements(p);
    FUZZ_CHECK(again.size() == 1 && again[0].data() == p.data() && again[0].size() == p.size());
    check_trim(p);
    at = p.data() + p.size();
  }
  FUZZ_CHECK(only_separators(std::string_view(at, static_cast<size_t>(sql.data() + sql.size() - at))));
  check_trim(sql);

  std::string quoted = vdb::quote_ident(sql);
  size_t ticks = 0;
  for (char c : sql) ticks += c == '`';
  FUZZ_CHECK(quoted.size() == sql.size() + ticks + 2);
  return 0;
}
