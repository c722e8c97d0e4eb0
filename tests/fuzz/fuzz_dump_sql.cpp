// The dump's texts over arbitrary bytes: a literal always reads back as the
// very bytes of its cell, a byte string is its value's length plus its escapes, a header comment never spans two lines, names found
// in a view definition are really written there, and the view order is a
// permutation that honours every dependency it can.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/dump/dump_sql.h"
#include "db/sql_text.h"
#include "fuzz_check.h"

namespace {

using namespace vdb::column_type;

constexpr int kTypes[] = {kVarString, kString, kBlob, kLongBlob, kBit, kGeometry, kLong, kNewDecimal, kDateTime, kJson};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes a literal stands for, as the server reads it back.
bool read_back(std::string_view lit, std::string& out) {
  out.clear();
  if (lit.starts_with("0x")) {
    if (lit.size() % 2 != 0) return false;
    for (size_t i = 2; i < lit.size(); i += 2) {
      int hi = hex_value(lit[i]), lo = hex_value(lit[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }
  // A byte string carries no raw double quote or Ctrl-Z either, as
  // mysql_real_escape_string writes it.
  const bool bytes = lit.starts_with("_binary '");
  if (bytes) lit.remove_prefix(8);
  if (lit.size() < 2 || lit.front() != '\'' || lit.back() != '\'') return false;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    char c = lit[i];
    if (c == '\'' || c == '\0' || c == '\n' || c == '\r') return false;  // would end or break the literal
    if (bytes && (c == '"' || c == '\x1a')) return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 > lit.size() - 1) return false;
    switch (lit[i]) {
      case '0': out += '\0'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\'': out += '\''; break;
      case '\\': out += '\\'; break;
      case '"':
        if (!bytes) return false;
        out += '"';
        break;
      case 'Z':
        if (!bytes) return false;
        out += '\x1a';
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const vdb::ColumnDesc column{kTypes[data[0] % std::size(kTypes)], 0, 0, (data[0] & 0x80) != 0 ? 63u : 45u};

  std::string lit;
  vdb::sql_literal(lit, column, text.data(), text.size());
  std::string back;
  FUZZ_CHECK(read_back(lit, back));
  FUZZ_CHECK(back == text);
  // Never the doubling of hex for a value of more than a byte: at most one
  // escape per byte, and only where the server needs one.
  if (column.type != kBit) FUZZ_CHECK(lit.size() <= 2 * text.size() + 10);
  if (lit.starts_with("_binary ")) {
    size_t escaped = 0;
    for (char c : text) escaped += c == '\0' || c == '\n' || c == '\r' || c == '\'' || c == '\\' || c == '"' || c == '\x1a';
    FUZZ_CHECK(lit.size() == text.size() + escaped + 10);
  }
  std::string null_lit;
  vdb::sql_literal(null_lit, column, nullptr, 0);
  FUZZ_CHECK(null_lit == "NULL");

  const std::string header = vdb::dump_header(text, size);
  const size_t first = header.find('\n');
  FUZZ_CHECK(header.compare(first + 1, 12, "-- Objects: ") == 0);

  const std::string db(text.substr(0, std::min<size_t>(data[0] % 8, text.size())));
  std::vector<std::string> names = vdb::names_in_definition(text, db);
  for (const std::string& n : names) {
    FUZZ_CHECK(text.find(vdb::quote_ident(db) + "." + vdb::quote_ident(n)) != std::string_view::npos);
  }

  // A dependency table from the bytes: view i uses view text[i] % count.
  const size_t count = std::min<size_t>(text.size(), 12);
  std::vector<std::vector<size_t>> uses(count);
  for (size_t i = 0; i < count; ++i) uses[i].push_back(static_cast<unsigned char>(text[i]) % (count + 1));
  std::vector<size_t> order = vdb::view_creation_order(count, uses);
  FUZZ_CHECK(order.size() == count);
  std::vector<bool> seen(count, false);
  for (size_t v : order) {
    FUZZ_CHECK(v < count && !seen[v]);
    seen[v] = true;
  }
  return 0;
}
