// Rendering of one fetched cell as the text the page shows. The same pure
// function serves the prepared (binary) protocol, which hands over native
// numbers and times, and the text protocol, which hands over bytes; both give
// the same text for the same value. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

// Protocol type codes and column flags the renderer looks at.
namespace column_type {
inline constexpr int kDecimal = 0, kTiny = 1, kShort = 2, kLong = 3, kFloat = 4, kDouble = 5, kNull = 6,
                     kTimestamp = 7, kLongLong = 8, kInt24 = 9, kDate = 10, kTime = 11, kDateTime = 12,
                     kYear = 13, kVarchar = 15, kBit = 16, kJson = 245, kNewDecimal = 246, kEnum = 247,
                     kSet = 248, kTinyBlob = 249, kMediumBlob = 250, kLongBlob = 251, kBlob = 252,
                     kVarString = 253, kString = 254, kGeometry = 255;
}  // namespace column_type
inline constexpr unsigned kUnsignedFlag = 32;
inline constexpr unsigned kEnumFlag = 256;
inline constexpr unsigned kBinaryCharset = 63;

// What the server says about a result column.
struct ColumnDesc {
  int type = column_type::kVarString;
  unsigned flags = 0;
  unsigned long length = 0;
  // Character set number; 63 means the column holds bytes, not text. (The
  // BINARY flag alone is no test: the server also sets it on *_bin text columns.)
  unsigned charset = 0;
};

// A date, a time or both, as the binary protocol carries it (TIME folds days
// into `hour`, which may pass 23).
struct CellTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned long microsecond = 0;
  bool negative = false;
};

// One cell as it came off the wire: SQL NULL, a native value of the binary
// protocol, or bytes (every value of the text protocol; strings, decimals, BIT,
// JSON and blobs of the binary protocol).
struct CellValue {
  enum class Kind : uint8_t { Null, Signed, Unsigned, Float, Double, Time, Bytes };
  Kind kind = Kind::Null;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;  // Float keeps its 32-bit value here, widened exactly
  CellTime t;
  std::string_view bytes;

  static CellValue null() { return {}; }
  static CellValue of_signed(int64_t v) { CellValue c; c.kind = Kind::Signed; c.i = v; return c; }
  static CellValue of_unsigned(uint64_t v) { CellValue c; c.kind = Kind::Unsigned; c.u = v; return c; }
  static CellValue of_float(float v) { CellValue c; c.kind = Kind::Float; c.d = v; return c; }
  static CellValue of_double(double v) { CellValue c; c.kind = Kind::Double; c.d = v; return c; }
  static CellValue of_time(const CellTime& v) { CellValue c; c.kind = Kind::Time; c.t = v; return c; }
  static CellValue of_bytes(std::string_view v) { CellValue c; c.kind = Kind::Bytes; c.bytes = v; return c; }
};

// The cell's text: "NULL" for SQL NULL, else the value written as its column's
// type asks, falling back to the text, the bytes with U+FFFD for bad UTF-8, or
// "<unreadable>". The view points into `value.bytes` or into `scratch` (which it
// may overwrite) and lives as long as both. Never fails.
std::string_view render_cell_text(const ColumnDesc& column, const CellValue& value, std::string& scratch);

// As above, as an owned text.
std::string render_cell_text(const ColumnDesc& column, const CellValue& value);

// "0x" and two lowercase hex digits for each of the first 64 bytes, then "…"
// when there were more.
std::string hex_preview(std::string_view bytes);

}  // namespace vdb
