// The binary-session check over arbitrary bytes: the first line is a CREATE
// TABLE, the rest an INSERT. Neither reader may crash; an INSERT found fit
// without the table's columns is fit with them, and holds no byte above 0x7f.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/import/byte_session.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t lf = in.find('\n');
  std::string_view create = lf == std::string_view::npos ? in : in.substr(0, lf);
  std::string_view statement = lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
  std::optional<std::vector<vdb::ByteColumn>> columns = vdb::create_table_columns(create);
  const bool plain = vdb::loads_same_in_binary_session(statement, nullptr);
  const bool with = columns && vdb::loads_same_in_binary_session(statement, &*columns);
  if (plain) {
    FUZZ_CHECK(!columns || with);
    for (char c : statement) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  }
  return 0;
}
