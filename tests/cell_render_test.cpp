/*
 * Renders database cells to text and compares the results with literal strings, covering the form
 * shown to a reader, the exact form used to find a row again, and the repair of broken UTF-8.
 * Small builders make a column description and, for dates and times, a broken-down value;
 * CellValue then carries the value either typed or as bytes. Each table row goes through the
 * function under test by itself, so rows can be added or reordered freely. Nothing here opens a
 * connection, and no state passes from one test to the next.
 */
#include "db/cell_render.h"
#include "db/row_locators.h"
#include "types/json.h"
#include "types/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vdb {
namespace {

namespace ct = column_type;

constexpr unsigned kUtf8 = 45;  // utf8mb4_general_ci
// The charset decides between bytes and text. With this one, invalid UTF-8 in a VARBINARY or BLOB
// is shown as hex; with kUtf8 the same bytes become replacement characters, whatever the flags
// say.
constexpr unsigned kBin = kBinaryCharset;

// The defaults describe a signed column in the binary charset, so text and JSON rows must pass a
// charset themselves. Length matters for kTiny: 1 makes the column a boolean, while 4 keeps the
// value 1 a plain number.
ColumnDesc col(int type, unsigned flags = 0, unsigned long length = 11, unsigned charset = kBin) {
  return ColumnDesc{type, flags, length, charset};
}
// Passing kBlob here gives a TEXT column, because the wire type is the same for TEXT and BLOB and
// just the charset tells them apart.
ColumnDesc text_col(int type) { return col(type, 0, 255, kUtf8); }

// Parts are not checked, so date(0, 0, 0) can build MySQL's zero date. The time fields keep the
// defaults of CellTime.
CellTime date(unsigned y, unsigned m, unsigned d) {
  CellTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  return t;
}
// The sign is a separate argument because the parts are unsigned: -01:02:03 is clock(1, 2, 3, 0,
// true). Hours may pass 24, as a MySQL TIME reaches 838:59:59.
CellTime clock(unsigned h, unsigned mi, unsigned s, unsigned long us = 0, bool neg = false) {
  CellTime t;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.microsecond = us;
  t.negative = neg;
  return t;
}
// The fraction is given in microseconds, so .123 has to be written as 123000, not 123.
CellTime datetime(unsigned y, unsigned m, unsigned d, unsigned h, unsigned mi, unsigned s, unsigned long us = 0) {
  CellTime t = clock(h, mi, s, us);
  t.year = y;
  t.month = m;
  t.day = d;
  return t;
}

// The expected text is a std::string rather than a literal because the BLOB rows build theirs by
// concatenation.
struct RenderCase {
  const char* name;
  ColumnDesc column;
  CellValue value;
  std::string want;
};

// UTF-8 bytes of the character U+2026, expected at the end of a hex preview only when bytes were
// cut off.
const std::string kEllipsis = "\xE2\x80\xA6";

// Many values appear twice, once typed as the binary protocol delivers them and once as the text
// protocol's bytes, and both must render alike. A value that does not fit its column gives
// "<unreadable>": 300 is beyond a signed TINYINT, while 200 is fine in an unsigned one. Time
// fractions take no digits, three or six, so .120000 becomes .120. A DECIMAL of 0.0000001000 has
// six zeros after the point and becomes 1E-7, while 0.000001 has five and stays plain.
TEST(RenderCellTextTest, EveryTypeNameAndItsWrittenForm) {
  // The byte 0xFF can never occur in UTF-8, which forces these BLOBs into the hex preview;
  // readable bytes would be shown as text.
  const std::string ff100(100, '\xFF');
  // These lengths surround the preview limit of 64 bytes. 63 bytes give 126 hex digits and 64 give
  // 128, both without an ellipsis; 65 also give 128 digits, but with the ellipsis added.
  const std::string ff63(63, '\xFF'), ff64(64, '\xFF'), ff65(65, '\xFF');
  // Keep two spellings in the rows as they are. A literal such as "a\xFF" "b" is split because the
  // letter b is a hex digit and would otherwise be read into the escape. Values starting with a
  // zero byte need a string_view with an explicit length, since a plain C string would end at that
  // byte.
  const RenderCase cases[] = {
      // NULL wins over everything; the four letters NULL in text look the same.
      {"NULL int", col(ct::kLong), CellValue::null(), "NULL"},
      {"NULL blob", col(ct::kBlob), CellValue::null(), "NULL"},
      {"text NULL letters", text_col(ct::kVarString), CellValue::of_bytes("NULL"), "NULL"},
      // Integers, binary protocol and text protocol.
      {"INT -5", col(ct::kLong), CellValue::of_signed(-5), "-5"},
      {"INT -5 as text", col(ct::kLong), CellValue::of_bytes("-5"), "-5"},
      {"MEDIUMINT", col(ct::kInt24), CellValue::of_signed(-8388608), "-8388608"},
      {"BIGINT min", col(ct::kLongLong, 0, 20), CellValue::of_signed(INT64_MIN), "-9223372036854775808"},
      {"BIGINT UNSIGNED max", col(ct::kLongLong, kUnsignedFlag, 20), CellValue::of_unsigned(UINT64_MAX),
       "18446744073709551615"},
      {"BIGINT UNSIGNED max as text", col(ct::kLongLong, kUnsignedFlag, 20),
       CellValue::of_bytes("18446744073709551615"), "18446744073709551615"},
      {"SMALLINT UNSIGNED", col(ct::kShort, kUnsignedFlag, 5), CellValue::of_unsigned(65535), "65535"},
      {"TINYINT(4) 1 is a number", col(ct::kTiny, 0, 4), CellValue::of_signed(1), "1"},
      {"TINYINT out of range is unreadable", col(ct::kTiny, 0, 4), CellValue::of_signed(300), "<unreadable>"},
      {"YEAR 2024", col(ct::kYear, kUnsignedFlag, 4), CellValue::of_signed(2024), "2024"},
      {"YEAR 2024 as text", col(ct::kYear, kUnsignedFlag, 4), CellValue::of_bytes("2024"), "2024"},
      // Booleans: TINYINT of length 1.
      {"BOOLEAN 0", col(ct::kTiny, 0, 1), CellValue::of_signed(0), "false"},
      {"BOOLEAN 1", col(ct::kTiny, 0, 1), CellValue::of_signed(1), "true"},
      // Any other TINYINT(1) value shows its number, not a flag that hides it.
      {"BOOLEAN 5", col(ct::kTiny, 0, 1), CellValue::of_signed(5), "5"},
      {"BOOLEAN -1", col(ct::kTiny, 0, 1), CellValue::of_bytes("-1"), "-1"},
      {"BOOLEAN 1 as text", col(ct::kTiny, 0, 1), CellValue::of_bytes("1"), "true"},
      {"BOOLEAN -128", col(ct::kTiny, 0, 1), CellValue::of_signed(-128), "-128"},
      {"unsigned BOOLEAN 200", col(ct::kTiny, kUnsignedFlag, 1), CellValue::of_unsigned(200), "200"},
      {"unsigned BOOLEAN 255 as text", col(ct::kTiny, kUnsignedFlag, 1), CellValue::of_bytes("255"), "255"},
      {"unsigned BOOLEAN 0", col(ct::kTiny, kUnsignedFlag, 1), CellValue::of_unsigned(0), "false"},
      {"BOOLEAN out of range", col(ct::kTiny, 0, 1), CellValue::of_signed(300), "<unreadable>"},
      // Floats keep their width; no exponent; whole values have no fraction.
      {"FLOAT 0.1", col(ct::kFloat), CellValue::of_float(0.1f), "0.1"},
      {"FLOAT 0.1 as text", col(ct::kFloat), CellValue::of_bytes("0.1"), "0.1"},
      {"FLOAT -2.5", col(ct::kFloat), CellValue::of_float(-2.5f), "-2.5"},
      {"FLOAT 3.4028235e38", col(ct::kFloat), CellValue::of_float(3.4028235e38f),
       "340282350000000000000000000000000000000"},
      {"DOUBLE 0.1", col(ct::kDouble), CellValue::of_double(0.1), "0.1"},
      {"DOUBLE 1e20", col(ct::kDouble), CellValue::of_double(1e20), "100000000000000000000"},
      {"DOUBLE 2", col(ct::kDouble), CellValue::of_double(2.0), "2"},
      {"DOUBLE 1e-7", col(ct::kDouble), CellValue::of_double(1e-7), "0.0000001"},
      {"DOUBLE 1e20 as text", col(ct::kDouble), CellValue::of_bytes("1e20"), "100000000000000000000"},
      // Decimals keep their scale; zero is 0; more than five zeros after the point give E form.
      {"DECIMAL 12.30", col(ct::kNewDecimal), CellValue::of_bytes("12.30"), "12.30"},
      {"DECIMAL 0.00", col(ct::kNewDecimal), CellValue::of_bytes("0.00"), "0"},
      {"DECIMAL -0.00", col(ct::kNewDecimal), CellValue::of_bytes("-0.00"), "0"},
      {"DECIMAL -0.50", col(ct::kNewDecimal), CellValue::of_bytes("-0.50"), "-0.50"},
      {"DECIMAL 100", col(ct::kNewDecimal), CellValue::of_bytes("100"), "100"},
      {"DECIMAL(20,10) 0.0000001", col(ct::kNewDecimal), CellValue::of_bytes("0.0000001000"), "1E-7"},
      {"DECIMAL 0.0000001", col(ct::kNewDecimal), CellValue::of_bytes("0.0000001"), "1E-7"},
      {"DECIMAL 0.00000012", col(ct::kNewDecimal), CellValue::of_bytes("0.00000012"), "1.2E-7"},
      {"DECIMAL -0.000000120", col(ct::kNewDecimal), CellValue::of_bytes("-0.000000120"), "-1.2E-7"},
      {"DECIMAL five zeros stays plain", col(ct::kNewDecimal), CellValue::of_bytes("0.000001"), "0.000001"},
      {"DECIMAL 1.0000001 has an integer part", col(ct::kNewDecimal), CellValue::of_bytes("1.0000001"),
       "1.0000001"},
      {"DECIMAL not a decimal falls back to double", col(ct::kNewDecimal), CellValue::of_bytes("1e3"), "1000"},
      {"DECIMAL garbage", col(ct::kNewDecimal), CellValue::of_bytes("abc"), "<unreadable>"},
      // Dates and times.
      {"DATE", col(ct::kDate), CellValue::of_time(date(2024, 1, 5)), "2024-01-05"},
      {"DATE as text", col(ct::kDate), CellValue::of_bytes("2024-01-05"), "2024-01-05"},
      {"DATE year 33", col(ct::kDate), CellValue::of_time(date(33, 12, 31)), "0033-12-31"},
      {"zero DATE", col(ct::kDate), CellValue::of_time(date(0, 0, 0)), "0000-00-00"},
      {"zero DATE as text", col(ct::kDate), CellValue::of_bytes("0000-00-00"), "0000-00-00"},
      {"TIME", col(ct::kTime), CellValue::of_time(clock(8, 5, 0)), "08:05:00"},
      {"TIME over 24 h", col(ct::kTime), CellValue::of_time(clock(838, 59, 59)), "838:59:59"},
      {"TIME negative", col(ct::kTime), CellValue::of_time(clock(1, 2, 3, 0, true)), "-01:02:03"},
      {"TIME negative as text", col(ct::kTime), CellValue::of_bytes("-838:59:59"), "-838:59:59"},
      {"TIME fraction micro", col(ct::kTime), CellValue::of_bytes("10:00:00.000001"), "10:00:00.000001"},
      {"DATETIME(3)", col(ct::kDateTime), CellValue::of_time(datetime(2024, 1, 5, 10, 20, 30, 123000)),
       "2024-01-05 10:20:30.123"},
      {"DATETIME(6) zero fraction", col(ct::kDateTime), CellValue::of_bytes("2024-01-05 10:20:30.000000"),
       "2024-01-05 10:20:30"},
      {"DATETIME(6) .120000", col(ct::kDateTime), CellValue::of_bytes("2024-01-05 10:20:30.120000"),
       "2024-01-05 10:20:30.120"},
      {"DATETIME(6) .123456", col(ct::kDateTime), CellValue::of_time(datetime(2024, 1, 5, 10, 20, 30, 123456)),
       "2024-01-05 10:20:30.123456"},
      {"zero DATETIME", col(ct::kDateTime), CellValue::of_time(CellTime{}), "0000-00-00 00:00:00"},
      {"TIMESTAMP", col(ct::kTimestamp), CellValue::of_bytes("2024-01-05 00:00:01"), "2024-01-05 00:00:01"},
      {"DATE garbage", col(ct::kDate), CellValue::of_bytes("yesterday"), "<unreadable>"},
      // JSON: compact, keys in byte order.
      {"JSON object", col(ct::kJson, 0, 0, kUtf8), CellValue::of_bytes("{\"b\": 1, \"a\": [true, null]}"),
       "{\"a\":[true,null],\"b\":1}"},
      {"JSON string with CJK", col(ct::kJson, 0, 0, kUtf8), CellValue::of_bytes("\"\xE4\xB8\xAD\\n\""),
       "\"\xE4\xB8\xAD\\n\""},
      {"JSON invalid", col(ct::kJson, 0, 0, kUtf8), CellValue::of_bytes("{nope"), "<unreadable>"},
      // Texts.
      {"VARCHAR", text_col(ct::kVarString), CellValue::of_bytes("h\xC3\xA9llo"), "h\xC3\xA9llo"},
      {"VARCHAR invalid UTF-8", text_col(ct::kVarString), CellValue::of_bytes("a\xFF" "b\xE4\xB8"),
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"TEXT", text_col(ct::kBlob), CellValue::of_bytes("long text"), "long text"},
      {"SET two members", col(ct::kString, 2048, 12, kUtf8), CellValue::of_bytes("a,b"), "a,b"},
      {"ENUM", col(ct::kString, kEnumFlag, 4, kUtf8), CellValue::of_bytes("red"), "red"},
      {"CHAR empty", text_col(ct::kString), CellValue::of_bytes(""), ""},
      // Bytes: UTF-8 as text, else the hex preview.
      {"VARBINARY abc", col(ct::kVarString, 128, 10), CellValue::of_bytes("abc"), "abc"},
      {"VARBINARY 00 FF", col(ct::kVarString, 128, 10), CellValue::of_bytes(std::string_view("\x00\xFF", 2)),
       "0x00ff"},
      {"BLOB 100 x FF", col(ct::kBlob, 128, 65535), CellValue::of_bytes(ff100), "0x" + std::string(128, 'f') + kEllipsis},
      {"BLOB 63 x FF", col(ct::kBlob, 128, 65535), CellValue::of_bytes(ff63), "0x" + std::string(126, 'f')},
      {"BLOB 64 x FF", col(ct::kBlob, 128, 65535), CellValue::of_bytes(ff64), "0x" + std::string(128, 'f')},
      {"BLOB 65 x FF", col(ct::kBlob, 128, 65535), CellValue::of_bytes(ff65), "0x" + std::string(128, 'f') + kEllipsis},
      {"empty BLOB", col(ct::kBlob, 128, 65535), CellValue::of_bytes(""), ""},
      {"GEOMETRY", col(ct::kGeometry, 128, 0), CellValue::of_bytes(std::string_view("\x00\x01\xf0\x3f", 4)),
       "0x0001f03f"},
      // A *_bin text column carries the BINARY flag but is text, not bytes.
      {"utf8mb4_bin VARCHAR invalid UTF-8", col(ct::kVarString, 128, 40, 46), CellValue::of_bytes("x\xFF"),
       "x\xEF\xBF\xBD"},
      // BIT: always the hex preview.
      {"BIT(8) 5", col(ct::kBit, 32, 8), CellValue::of_bytes("\x05"), "0x05"},
      {"BIT(12) 4095", col(ct::kBit, 32, 12), CellValue::of_bytes("\x0f\xff"), "0x0fff"},
      // A number handed over for a text kind still reads (fallback), a number for BIT does not.
      {"BIT as number", col(ct::kBit, 32, 8), CellValue::of_signed(5), "<unreadable>"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its
    // name.
    EXPECT_EQ(render_cell_text(c.column, c.value), c.want) << c.name;
  }
}

TEST(RenderCellTextTest, ScratchIsReusedAcrossCellsWithoutLeakingOldText) {
  std::string scratch;
  // The longer text goes first on purpose: if the buffer were not reset, the 7 rendered next could
  // come out with the tail of 123456.789 behind it. Each result is copied into its own string
  // before the buffer is used again.
  std::string a(render_cell_text(col(ct::kNewDecimal), CellValue::of_bytes("123456.789"), scratch));
  std::string b(render_cell_text(col(ct::kLong), CellValue::of_signed(7), scratch));
  EXPECT_EQ(a, "123456.789");
  EXPECT_EQ(b, "7");
}

// The form the data tab writes back to find a cell: only where the text is
// not the stored value, and never anything but digits or hex.
TEST(ExactCellFormTest, OnlyWhereTheTextIsNotTheValue) {
  // Long enough that the exact form switches from hex digits to a length and a digest.
  const std::string two_k(2000, '\xff');
  // The count of 2 keeps the leading zero byte, which would otherwise end the string at once.
  const std::string bytes("\0\xff", 2);
  // The prefix names the kind of form: f: a number, x: all bytes in hex, h: a length and a digest.
  // A FLOAT is written as the double it widens to, so 0.1f needs 1.0000000149011612e-01 to compare
  // equal, while the DOUBLE 0.1 needs just 1e-01. The two letters "0x" in a VARBINARY give x:3078,
  // which keeps them apart from the start of a hex preview.
  struct {
    const char* name;
    ColumnDesc column;
    CellValue value;
    std::string want;
  } cases[] = {
      {"FLOAT widened exactly", col(ct::kFloat), CellValue::of_float(0.1f), "f:1.0000000149011612e-01"},
      {"DOUBLE shortest", col(ct::kDouble), CellValue::of_double(0.1), "f:1e-01"},
      {"DOUBLE by text protocol", col(ct::kDouble), CellValue::of_bytes("2.5e-3"), "f:2.5e-3"},
      {"DOUBLE bytes that are no number", col(ct::kDouble), CellValue::of_bytes("1; DROP"), ""},
      {"VARBINARY bytes", col(ct::kVarString, 128, 8), CellValue::of_bytes(bytes), "x:00ff"},
      {"VARBINARY that reads as text", col(ct::kVarString, 128, 8), CellValue::of_bytes("0x"), "x:3078"},
      {"BIT", col(ct::kBit, 0, 12), CellValue::of_bytes("\x0f\xff"), "x:0fff"},
      {"a long BLOB by length and digest", col(ct::kBlob, 128, 65535), CellValue::of_bytes(two_k),
       "h:2000:"},
      {"VARCHAR _bin is text", col(ct::kVarString, 128, 8, kUtf8), CellValue::of_bytes("NULL"), ""},
      {"INT", col(ct::kLong), CellValue::of_signed(5), ""},
      {"NULL", col(ct::kVarString, 128, 8), CellValue::null(), ""},
  };
  for (const auto& c : cases) {
    const std::string got = exact_cell_form(c.column, c.value);
    // This row fixes the prefix and the size alone, so the digest itself is not compared.
    if (c.want == "h:2000:") {
      // Searching backwards from position 0 can match only at the start, which makes this a
      // starts-with test.
      EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.name << ": " << got;
      // The prefix has 7 characters and the digest 64, so the whole form is 71 long.
      EXPECT_EQ(got.size(), c.want.size() + 64) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

// Bytes that could begin a valid character are replaced together, so the cut-off E4 B8 gives one
// mark. C0 can begin nothing, so it and the following 80 give one each. ED may not be followed by
// A0, so all three bytes of the surrogate are replaced singly.
TEST(Utf8Test, LossyDecodingReplacesEachMaximalBadSequenceOnce) {
  struct {
    std::string in, want;
  } cases[] = {
      {"ok", "ok"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                      // truncated 3-byte sequence
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\x80z", "a\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The function appends, so each row needs a fresh string.
    append_utf8_lossy(out, c.in);
    EXPECT_EQ(out, c.want);
    // Ties the two functions together: input is valid exactly when lossy decoding leaves it
    // unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.want);
  }
  // A four-byte character placed behind a long ASCII run, so that a scan which passes over ASCII
  // in blocks must still check what follows it.
  EXPECT_TRUE(is_valid_utf8(std::string(100, 'a') + "\xF0\x9F\x98\x80" + std::string(9, 'b')));
  // F5 would start a code point above U+10FFFF, the end of Unicode, so it is invalid even with
  // three proper continuation bytes behind it.
  EXPECT_FALSE(is_valid_utf8(std::string(16, 'a') + "\xF5\x80\x80\x80"));
}

}  // namespace
}  // namespace vdb
