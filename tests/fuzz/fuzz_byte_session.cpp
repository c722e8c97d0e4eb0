// The binary-session check over arbitrary bytes: the first line is a CREATE
// TABLE, the rest an INSERT. Neither reader may crash; an INSERT found fit
// without the table's columns is fit with them, and holds no byte above 0x7f
// outside a _binary literal.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/import/byte_scan.h"
#include "db/import/byte_session.h"
#include "fuzz_check.h"

namespace {

// quoted_literal_end a byte at a time.
size_t literal_end_bytewise(const char* p, size_t open, size_t n, bool& high) {
  for (size_t j = open + 1; j < n; ++j) {
    if (p[j] == '\\') {
      if (j + 1 < n && static_cast<unsigned char>(p[j + 1]) >= 0x80) high = true;
      ++j;
    } else if (p[j] == p[open] && j + 1 < n && p[j + 1] == p[open]) {
      ++j;
    } else if (p[j] == p[open]) {
      return j;
    } else if (static_cast<unsigned char>(p[j]) >= 0x80) {
      high = true;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t lf = in.find('\n');
  std::string_view create = lf == std::string_view::npos ? in : in.substr(0, lf);
  std::string_view statement = lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
  // The literal scan agrees with a byte-at-a-time one wherever a quote opens.
  for (size_t open = 0; open < size && open < 64; ++open) {
    const char c = static_cast<char>(data[open]);
    if (c != '\'' && c != '"') continue;
    bool fast_high = false, slow_high = false;
    const size_t fast = vdb::quoted_literal_end(in.data(), open, size, &fast_high);
    const size_t slow = literal_end_bytewise(in.data(), open, size, slow_high);
    FUZZ_CHECK(fast == slow);
    if (fast < size) FUZZ_CHECK(fast_high == slow_high);
  }
  std::optional<std::vector<vdb::ByteColumn>> columns = vdb::create_table_columns(create);
  const bool plain = vdb::loads_same_in_binary_session(statement, nullptr);
  const bool with = columns && vdb::loads_same_in_binary_session(statement, &*columns);
  if (plain) {
    FUZZ_CHECK(!columns || with);
    // Bytes above 0x7f may stand only in _binary literals, which are bytes in every session.
    std::string lowered(statement);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.find("_binary") == std::string::npos) {
      for (char c : statement) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
    }
  }
  return 0;
}
