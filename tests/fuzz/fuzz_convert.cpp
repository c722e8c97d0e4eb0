// The MySQL conversion over arbitrary text: it never crashes or hangs, passes
// every statement that is not CREATE or ALTER through unchanged, keeps valid
// UTF-8 valid, and each computed pass leaves a text without a column list alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/import/column_list.h"
#include "db/import/convert.h"
#include "db/import/key_length.h"
#include "db/import/table_fixes.h"
#include "db/sql_text.h"
#include "fuzz_check.h"
#include "types/utf8.h"

namespace {

// The first word after white space, upper-cased, cut short past seven bytes.
std::string head(std::string_view sql) {
  const std::string_view t = vdb::trim_white_space(sql);
  std::string word;
  for (size_t i = 0; i < t.size() && word.size() < 7; ++i) {
    char c = t[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(') break;
    word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const std::string out = vdb::convert_to_mysql(sql);
  const std::string word = head(sql);
  if (word != "CREATE" && word != "ALTER") FUZZ_CHECK(out == sql);
  if (vdb::is_valid_utf8(sql)) FUZZ_CHECK(vdb::is_valid_utf8(out));

  // The passes on their own, at every character width.
  const int bytes_per_char = 1 + (size > 0 ? data[0] % 4 : 0);
  const bool has_list = vdb::find_outer_parens(sql).has_value();
  for (const std::string& t : {vdb::add_auto_increment_key(sql), vdb::fix_row_size(sql, bytes_per_char),
                               vdb::fix_index_key_lengths(sql, bytes_per_char)}) {
    if (!has_list) FUZZ_CHECK(t == sql);
  }
  (void)vdb::charset_bytes_per_char(sql);
  return 0;
}
