/*
 * Turns one fetched cell into display text, giving the same result whether the value arrived as a
 * native number or time, or as digits in a byte string. The column description is first reduced to
 * a rendering kind; that kind picks a reader, which accepts either form of the value, and then a
 * writer. A reader that refuses the value, or a range check that fails, breaks out of the switch
 * into one shared fallback, so a failure ends as text and not as an error. Nothing is kept between
 * calls: built text goes into the caller's scratch string, while unchanged text is returned as a
 * view of the cell's own bytes.
 */
#include "db/cell_render.h"

#include "types/utf8.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace vdb {

namespace {

// How a column's value is read and written, derived from its type code.
enum class Render : uint8_t {
  I8, I16, I32, I64, U8, U16, U32, U64, Bool,
  Float, Double, Decimal, Date, Time, DateTime, Json,
  Text,    // text unchanged
  Binary,  // bytes as text when valid UTF-8, else the hex preview
  Bit,     // the hex preview
  Other,   // a type no rendering names: text unchanged
};


bool is_binary(const ColumnDesc& c) { return c.charset == kBinaryCharset; }

// Signedness matters only to the integer codes. The kind also sets the range that the value is
// checked against later, so a wrong kind here would turn good values into the fallback text.
Render render_of(const ColumnDesc& c) {
  using namespace column_type;
  const bool uns = (c.flags & kUnsignedFlag) != 0;
  switch (c.type) {
    case kDecimal: case kNewDecimal: return Render::Decimal;
    // Display length 1 wins over signedness here, so the Bool case has to look at the unsigned
    // flag again for itself.
    case kTiny: return c.length == 1 ? Render::Bool : (uns ? Render::U8 : Render::I8);
    case kShort: return uns ? Render::U16 : Render::I16;
    // The 24-bit type shares the 32-bit kinds, so its values are checked against the 32-bit limits
    // and not against narrower ones.
    case kLong: case kInt24: return uns ? Render::U32 : Render::I32;
    case kLongLong: return uns ? Render::U64 : Render::I64;
    // The flags are not consulted: a year is read as unsigned 16-bit whatever they say.
    case kYear: return Render::U16;
    case kFloat: return Render::Float;
    case kDouble: return Render::Double;
    case kDate: return Render::Date;
    case kTime: return Render::Time;
    case kDateTime: case kTimestamp: return Render::DateTime;
    case kVarchar: case kVarString: case kTinyBlob: case kMediumBlob: case kLongBlob: case kBlob:
    case kString:
      return is_binary(c) ? Render::Binary : Render::Text;
    case kEnum: case kSet: return Render::Text;
    case kGeometry: return Render::Binary;
    case kBit: return Render::Bit;
    case kJson: return Render::Json;
    default: return Render::Other;
  }
}

// Only character and binary kinds can be read as bytes (and as text, when not binary).
bool readable_as_bytes(const ColumnDesc& c) {
  using namespace column_type;
  return c.type == kVarchar || c.type == kEnum || (c.type >= kTinyBlob && c.type <= kString) ||
         c.type == kNull;
}

constexpr std::string_view kUnreadable = "<unreadable>";

// The fallback chain for a value its type's reading could not take.
std::string_view fallback(const ColumnDesc& c, const CellValue& v, std::string& scratch) {
  // A numeric, date or JSON column whose bytes did not parse stops here: bytes "12x" in a kLong
  // column give the unreadable marker, not "12x".
  if (v.kind != CellValue::Kind::Bytes || !readable_as_bytes(c)) return kUnreadable;
  if (!is_binary(c) && is_valid_utf8(v.bytes)) return v.bytes;
  // The bytes are read after this clear, so `v.bytes` must not be a view into `scratch`.
  scratch.clear();
  append_utf8_lossy(scratch, v.bytes);
  return scratch;
}

template <typename T>
std::string_view write_number(T n, std::string& scratch) {
  // The longest 64-bit integer takes 20 characters, sign included, so this conversion cannot run
  // out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  scratch.assign(buf, r.ptr);
  return scratch;
}

// Reads an integer of the value, bytes included (the text protocol sends digits).
bool read_signed(const CellValue& v, int64_t& out) {
  switch (v.kind) {
    case CellValue::Kind::Signed: out = v.i; return true;
    case CellValue::Kind::Unsigned:
      // Without this test the cast would turn a value above the signed maximum into a negative
      // number.
      if (v.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      out = static_cast<int64_t>(v.u);
      return true;
    case CellValue::Kind::Bytes: {
      auto r = std::from_chars(v.bytes.data(), v.bytes.data() + v.bytes.size(), out);
      // The second half demands that every byte was used: from_chars stops happily at the first
      // non-digit, so "12x" would otherwise read as 12. Empty input and overflow are reported
      // through `ec`.
      return r.ec == std::errc() && r.ptr == v.bytes.data() + v.bytes.size();
    }
    default: return false;
  }
}

bool read_unsigned(const CellValue& v, uint64_t& out) {
  switch (v.kind) {
    case CellValue::Kind::Unsigned: out = v.u; return true;
    case CellValue::Kind::Signed:
      if (v.i < 0) return false;
      out = static_cast<uint64_t>(v.i);
      return true;
    case CellValue::Kind::Bytes: {
      if (!v.bytes.empty() && v.bytes[0] == '-') return false;
      auto r = std::from_chars(v.bytes.data(), v.bytes.data() + v.bytes.size(), out);
      return r.ec == std::errc() && r.ptr == v.bytes.data() + v.bytes.size();
    }
    default: return false;
  }
}

bool read_double(const CellValue& v, double& out) {
  switch (v.kind) {
    case CellValue::Kind::Float: case CellValue::Kind::Double: out = v.d; return true;
    case CellValue::Kind::Bytes: {
      auto r = std::from_chars(v.bytes.data(), v.bytes.data() + v.bytes.size(), out);
      return r.ec == std::errc() && r.ptr == v.bytes.data() + v.bytes.size();
    }
    default: return false;
  }
}

// Text is parsed straight to 32 bits, without a double in between that would round twice. A native
// value was widened exactly, so narrowing it gives back the original. The width matters to the
// writer: 0.1 held as a float prints as 0.1, but widened to a double it would print as
// 0.10000000149011612.
bool read_float(const CellValue& v, float& out) {
  switch (v.kind) {
    case CellValue::Kind::Float: case CellValue::Kind::Double: out = static_cast<float>(v.d); return true;
    case CellValue::Kind::Bytes: {
      auto r = std::from_chars(v.bytes.data(), v.bytes.data() + v.bytes.size(), out);
      return r.ec == std::errc() && r.ptr == v.bytes.data() + v.bytes.size();
    }
    default: return false;
  }
}

// Shortest digits that read back as the same value of its width, written out
// without an exponent (large values are padded with zeros, as 3.4028235e38 is
// 340282350000000000000000000000000000000, not its exact binary expansion).
template <typename F>
std::string_view write_shortest(F f, std::string& scratch) {
  char buf[64];
  // Scientific form without a precision gives the fewest digits that round-trip, with exactly one
  // digit before the point. The code below relies on that layout to find the decimal point.
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  if (r.ec != std::errc()) return {};
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = sci.find('e');
  if (e == std::string_view::npos) return {};  // inf or nan: not a number MySQL sends
  int exp = 0;
  // from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to
  // parse.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  scratch.clear();
  std::string_view mant = sci.substr(0, e);
  if (!mant.empty() && mant[0] == '-') {
    scratch += '-';
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  // The value is 0.d1d2d3... times 10^(exp + 1).
  const long point = static_cast<long>(exp) + 1;
  const long n = static_cast<long>(digits.size());
  // `point` is how many digits stand before the decimal point. For 0.00125 the text is 1.25e-03,
  // so digits are 125 and point is -2: "0.", two zeros, then 125. For 1200 the digits are 12 and
  // point is 4, so two zeros follow. For 12.5 the digits are 125 and point is 2, which splits them
  // as 12 and 5.
  if (point <= 0) {
    scratch += "0.";
    scratch.append(static_cast<size_t>(-point), '0');
    scratch += digits;
  } else if (point >= n) {
    scratch += digits;
    scratch.append(static_cast<size_t>(point - n), '0');
  } else {
    scratch.append(digits, 0, static_cast<size_t>(point));
    scratch += '.';
    scratch.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return scratch;
}

// True for an empty string, which lets the decimal writer accept a number with nothing on one side
// of its point.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Decimal text as the server sends it ("-12.30"), written with its scale kept;
// zero as "0"; more than five zeros after the point before the first significant
// digit switch to exponent form. Trailing zeros mean nothing there (the form no
// longer shows the scale), so 0.0000001000 gives 1E-7, like 0.0000001.
bool write_decimal(std::string_view s, std::string& out) {
  out.clear();
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string_view int_part = s, frac;
  if (size_t dot = s.find('.'); dot != std::string_view::npos) {
    int_part = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  // One side of the point may be empty, but not both, so "." or a lone sign is refused while ".5"
  // passes and is written as 0.5.
  if ((int_part.empty() && frac.empty()) || !all_digits(int_part) || !all_digits(frac)) return false;
  while (!int_part.empty() && int_part[0] == '0') int_part.remove_prefix(1);
  const size_t lead = frac.find_first_not_of('0');
  // Zero is settled before the sign is written, so "-0.00" gives "0" and not "-0".
  if (int_part.empty() && lead == std::string_view::npos) {
    out.push_back('0');
    return true;
  }
  if (neg) out += '-';
  // `lead` counts the zeros after the point. 0.000001 has five and stays plain; 0.00000012300 has
  // six, so its significant part 12300 is trimmed to 123 and written as 1.23E-7, the exponent
  // being lead + 1.
  if (int_part.empty() && lead > 5) {
    std::string_view sig = frac.substr(lead);
    sig = sig.substr(0, sig.find_last_not_of('0') + 1);
    out += sig[0];
    if (sig.size() > 1) {
      out += '.';
      out.append(sig.substr(1));
    }
    out += "E-";
    out += std::to_string(lead + 1);
    return true;
  }
  if (int_part.empty()) {
    out += '0';
  } else {
    out.append(int_part);
  }
  if (!frac.empty()) {
    out += '.';
    out.append(frac);
  }
  return true;
}

// Parses exactly `n` digits at `s[pos]`.
bool digits(std::string_view s, size_t& pos, size_t n, unsigned& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[pos + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  pos += n;
  return true;
}

// Checks the shape only, not the calendar: "0000-00-00" passes and is shown as it is. The && chain
// fixes the order, each step starting where the one before it left `pos`.
bool parse_date(std::string_view s, size_t& pos, CellTime& t) {
  return digits(s, pos, 4, t.year) && pos < s.size() && s[pos++] == '-' && digits(s, pos, 2, t.month) &&
         pos < s.size() && s[pos++] == '-' && digits(s, pos, 2, t.day);
}

// "[-]H...:MM:SS[.f...]" from `pos` to the end of `s`.
bool parse_time(std::string_view s, size_t& pos, CellTime& t, bool allow_sign) {
  if (allow_sign && pos < s.size() && s[pos] == '-') {
    t.negative = true;
    ++pos;
  }
  size_t start = pos;
  t.hour = 0;
  // Hours are not held to 23, since a TIME can be a long span such as 838:59:59. From two to four
  // digits are taken; a fifth would then fail the test for ':'.
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 4) {
    t.hour = t.hour * 10 + static_cast<unsigned>(s[pos] - '0');
    ++pos;
  }
  if (pos - start < 2) return false;
  if (!(pos < s.size() && s[pos++] == ':' && digits(s, pos, 2, t.minute) && pos < s.size() &&
        s[pos++] == ':' && digits(s, pos, 2, t.second)))
    return false;
  t.microsecond = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the sixth are consumed but dropped, not rounded.
      if (n < 6) t.microsecond = t.microsecond * 10 + static_cast<unsigned long>(s[pos] - '0');
      ++n;
      ++pos;
    }
    if (n == 0) return false;
    // Scales a short fraction up to microseconds: ".5" is read as 5 with one digit, and five
    // multiplications make it 500000.
    for (; n < 6; ++n) t.microsecond *= 10;
  }
  return pos == s.size();
}

// A native time is copied whole whatever the kind, and the caller writes only the fields that the
// kind calls for. Text must match the kind exactly, so a DateTime needs a date, one space and a
// time, and a bare date is refused.
bool read_time(const CellValue& v, Render r, CellTime& t) {
  if (v.kind == CellValue::Kind::Time) {
    t = v.t;
    return true;
  }
  if (v.kind != CellValue::Kind::Bytes) return false;
  std::string_view s = v.bytes;
  size_t pos = 0;
  switch (r) {
    case Render::Date: return parse_date(s, pos, t) && pos == s.size();
    case Render::Time: return parse_time(s, pos, t, true);
    default: return parse_date(s, pos, t) && pos < s.size() && s[pos++] == ' ' && parse_time(s, pos, t, false);
  }
}

// `width` is a minimum: 7 at width 2 gives 07, while 838 at width 2 stays 838.
void append_padded(std::string& out, unsigned long n, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  for (int k = static_cast<int>(r.ptr - buf); k < width; ++k) out += '0';
  out.append(buf, r.ptr);
}

void append_date(std::string& out, const CellTime& t) {
  // Parsed text has exactly four year digits, so this can apply only to a native value.
  if (t.year > 9999) out += '+';
  append_padded(out, t.year, 4);
  out += '-';
  append_padded(out, t.month, 2);
  out += '-';
  append_padded(out, t.day, 2);
}

// The fraction shows as many digits as the value needs (3 or 6), not the column's precision.
void append_time(std::string& out, const CellTime& t, bool signed_time) {
  if (signed_time && t.negative) out += '-';
  append_padded(out, t.hour, 2);
  out += ':';
  append_padded(out, t.minute, 2);
  out += ':';
  append_padded(out, t.second, 2);
  if (t.microsecond != 0) {
    out += '.';
    // 500000 microseconds is written as .500, while 500 microseconds needs all six digits and is
    // written as .000500.
    if (t.microsecond % 1000 == 0) {
      append_padded(out, t.microsecond / 1000, 3);
    } else {
      append_padded(out, t.microsecond, 6);
    }
  }
}

// Parses and writes again, so spacing and key order come from the library and not from the server:
// {"b": 1, "a": 2} becomes {"a":2,"b":1}.
bool write_json(std::string_view text, std::string& out) {
  // nlohmann::json keeps object members in a std::map: ascending byte order of keys.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return false;
  // An indent of -1 gives the compact one-line form. The replace handler substitutes invalid
  // UTF-8, where the default one would throw.
  out = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return true;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string_view render_cell_text(const ColumnDesc& c, const CellValue& v, std::string& scratch) {
  if (v.kind == CellValue::Kind::Null) return "NULL";
  const Render r = render_of(c);
  switch (r) {
    // The value's own signedness need not match the column's, as the reader converts between them.
    // What counts is that the number fits the column's width: 300 for an 8-bit kind falls through
    // to the fallback.
    case Render::I8: case Render::I16: case Render::I32: case Render::I64: {
      int64_t n = 0;
      const int64_t lo = r == Render::I8 ? INT8_MIN : r == Render::I16 ? INT16_MIN : r == Render::I32 ? INT32_MIN : INT64_MIN;
      const int64_t hi = r == Render::I8 ? INT8_MAX : r == Render::I16 ? INT16_MAX : r == Render::I32 ? INT32_MAX : INT64_MAX;
      if (read_signed(v, n) && n >= lo && n <= hi) return write_number(n, scratch);
      break;
    }
    case Render::U8: case Render::U16: case Render::U32: case Render::U64: {
      uint64_t n = 0;
      const uint64_t hi = r == Render::U8 ? UINT8_MAX : r == Render::U16 ? UINT16_MAX : r == Render::U32 ? UINT32_MAX : UINT64_MAX;
      if (read_unsigned(v, n) && n <= hi) return write_number(n, scratch);
      break;
    }
    case Render::Bool: {
      // TINYINT(1) is how BOOLEAN is stored, but it holds any TINYINT: only 0
      // and 1 read as a flag; any other value is shown as the number it is.
      const bool uns = (c.flags & kUnsignedFlag) != 0;
      int64_t n = 0;
      uint64_t u = 0;
      if (uns ? read_unsigned(v, u) && u <= UINT8_MAX : read_signed(v, n) && n >= INT8_MIN && n <= INT8_MAX) {
        // The range test has already held `u` to 255, so the cast cannot change it, and the signed
        // variable serves both branches from here on.
        if (uns) n = static_cast<int64_t>(u);
        if (n == 0) return "false";
        if (n == 1) return "true";
        return write_number(n, scratch);
      }
      break;
    }
    case Render::Float: {
      float f = 0;
      if (read_float(v, f)) {
        std::string_view s = write_shortest(f, scratch);
        if (!s.empty()) return s;
      }
      break;
    }
    case Render::Double: {
      double d = 0;
      if (read_double(v, d)) {
        std::string_view s = write_shortest(d, scratch);
        if (!s.empty()) return s;
      }
      break;
    }
    case Render::Decimal: {
      if (v.kind == CellValue::Kind::Bytes && write_decimal(v.bytes, scratch)) return scratch;
      if (v.kind == CellValue::Kind::Signed) return write_number(v.i, scratch);
      if (v.kind == CellValue::Kind::Unsigned) return write_number(v.u, scratch);
      // Reached by native floating values and by bytes that the decimal writer refused, such as
      // exponent notation: "1e3" is read as a double and written as 1000.
      double d = 0;
      if (read_double(v, d)) {
        std::string_view s = write_shortest(d, scratch);
        if (!s.empty()) return s;
      }
      break;
    }
    case Render::Date: case Render::Time: case Render::DateTime: {
      CellTime t;
      if (read_time(v, r, t)) {
        scratch.clear();
        if (r == Render::Time) {
          append_time(scratch, t, true);
        } else {
          append_date(scratch, t);
          if (r == Render::DateTime) {
            scratch += ' ';
            append_time(scratch, t, false);
          }
        }
        return scratch;
      }
      break;
    }
    case Render::Json:
      if (v.kind == CellValue::Kind::Bytes && write_json(v.bytes, scratch)) return scratch;
      break;
    case Render::Text: case Render::Other:
      break;  // the fallback chain is exactly the text reading
    // Bytes are fully dealt with here, so only a value of another kind leaves this case, and the
    // fallback answers that with the unreadable marker. The same is true of Bit, which skips the
    // UTF-8 test and shows hex even when the bytes would read as text.
    case Render::Binary:
      if (v.kind == CellValue::Kind::Bytes) {
        if (is_valid_utf8(v.bytes)) return v.bytes;
        scratch = hex_preview(v.bytes);
        return scratch;
      }
      break;
    case Render::Bit:
      if (v.kind == CellValue::Kind::Bytes) {
        scratch = hex_preview(v.bytes);
        return scratch;
      }
      break;
  }
  return fallback(c, v, scratch);
}

std::string render_cell_text(const ColumnDesc& column, const CellValue& value) {
  std::string scratch;
  // The copy is required: the view may point into the local `scratch`, which is gone once this
  // returns.
  return std::string(render_cell_text(column, value, scratch));
}

std::string hex_preview(std::string_view bytes) {
  const size_t n = bytes.size() < 64 ? bytes.size() : 64;
  std::string out;
  // Room for the prefix, two digits a byte, and the ellipsis, which takes three bytes in UTF-8.
  out.reserve(2 + 2 * n + 3);
  out += "0x";
  for (size_t k = 0; k < n; ++k) {
    // Plain char may be signed; without the cast a byte of 0x80 or more could shift to a negative
    // index into the digit table. Byte 0xAF gives 'a' from its high half and 'f' from its low
    // half.
    const auto b = static_cast<unsigned char>(bytes[k]);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  if (bytes.size() > 64) out += "\xE2\x80\xA6";  // U+2026
  return out;
}

namespace {

}  // namespace

}  // namespace vdb
