/*
 * Builds two JSON arrays, one of NULL cell indexes and one of exact cell values, while a result
 * streams past. Each row_values() call adds one entry to both, asking exact_cell_form for the
 * non-NULL cells. append_members() then writes the finished arrays after the last row.
 */
#include "db/row_locators.h"

#include <openssl/evp.h>

#include <charconv>
#include <cstdio>

#include "types/json.h"

namespace vdb {

namespace {

void append_hex(std::string& out, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

// Bytes rather than text: the binary character set, or BIT.
bool holds_bytes(const ColumnDesc& c) {
  using namespace column_type;
  if (c.type == kBit) return true;
  // Numeric and date columns report the binary character set too, so the type must also be checked
  // below.
  if (c.charset != kBinaryCharset) return false;
  switch (c.type) {
    case kVarchar: case kVarString: case kString:
    case kTinyBlob: case kMediumBlob: case kLongBlob: case kBlob:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string exact_cell_form(const ColumnDesc& column, const CellValue& value) {
  using namespace column_type;
  if (value.kind == CellValue::Kind::Float || value.kind == CellValue::Kind::Double) {
    // A FLOAT is compared by the server after widening to double, so the
    // widened value (kept exactly in `d`) is what must be written back.
    char buf[40];
    // Without a precision, to_chars gives the shortest digits that read back as the same double: a
    // FLOAT 0.1 becomes f:1.0000000149011612e-01.
    auto r = std::to_chars(buf, buf + sizeof buf, value.d, std::chars_format::scientific);
    return "f:" + std::string(buf, r.ptr);
  }
  if ((column.type == kFloat || column.type == kDouble) && value.kind == CellValue::Kind::Bytes) {
    // The text protocol already sends the digits the server itself reads back.
    double d = 0;
    auto [end, ec] = std::from_chars(value.bytes.data(), value.bytes.data() + value.bytes.size(), d);
    if (ec != std::errc() || end != value.bytes.data() + value.bytes.size() || value.bytes.empty()) return {};
    // from_chars also accepts inf and nan, which are not numeric literals in SQL; this check turns
    // them away.
    if (value.bytes.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return {};
    return "f:" + std::string(value.bytes);
  }
  if (value.kind != CellValue::Kind::Bytes || !holds_bytes(column)) return {};
  std::string out;
  // The two bytes 0x41 0x42 give x:4142, while 1025 bytes give h:1025: and 64 hex digits.
  if (value.bytes.size() <= kExactBytesWhole) {
    out = "x:";
    append_hex(out, value.bytes);
    return out;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(value.bytes.data(), value.bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1) return {};
  out = "h:" + std::to_string(value.bytes.size()) + ":";
  append_hex(out, std::string_view(reinterpret_cast<const char*>(digest), n));
  return out;
}

void RowLocatorSink::row_values(std::span<const ColumnDesc> columns, std::span<const CellValue> values) {
  if (!first_) {
    nulls_ += ',';
    exact_ += ',';
  }
  first_ = false;
  // Both entries are opened even if they stay empty, so entry i in each array belongs to row i.
  nulls_ += '[';
  exact_ += '{';
  bool any_null = false;
  bool any_exact = false;
  for (size_t k = 0; k < values.size() && k < columns.size(); ++k) {
    if (values[k].kind == CellValue::Kind::Null) {
      if (any_null) nulls_ += ',';
      nulls_ += std::to_string(k);
      any_null = true;
      // A NULL cell is listed by index only and gets no exact form.
      continue;
    }
    std::string form = exact_cell_form(columns[k], values[k]);
    if (form.empty()) continue;
    if (any_exact) exact_ += ',';
    // JSON object keys must be strings, so the column index is quoted here but not in the NULL
    // list.
    append_json_string(exact_, std::to_string(k));
    exact_ += ':';
    append_json_string(exact_, form);
    any_exact = true;
  }
  nulls_ += ']';
  exact_ += '}';
}

void RowLocatorSink::append_members(std::string& out) const {
  out += ",\"nulls\":";
  out += nulls_;
  // The closing bracket goes to the output and not into the member, which leaves the collector
  // unchanged; with no rows both arrays come out as [].
  out += "],\"exact\":";
  out += exact_;
  out += ']';
}

}  // namespace vdb
