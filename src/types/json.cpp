/*
 * Turns Json values into text, parses text back into values, and words type errors. to_compact and
 * to_pretty share write_value, which walks a value recursively and appends to one string, passing
 * strings and object keys to append_escaped and floats to append_float. Type errors take their own
 * route through describe_found, whose plain_float shares the digit splitting of decompose with
 * append_float but never uses an exponent. Nothing is kept between calls.
 */
#include "types/json.h"

#include "types/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vdb {

namespace {

// Debug-style quoting of a found string, as type errors show it.
std::string quote_for_message(const std::string& s) {
  // Escapes only the five characters below; other control bytes and non-ASCII text pass through
  // unchanged, so the result is message text and not a JSON literal.
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// The shortest round-trip digits of a finite, non-zero |d| and the decimal
// exponent of the first digit: d = 0.DIGITS x 10^point, i.e. `point` digits
// stand before the decimal point.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; "0" for zero
  // 1200 has digits "12" and point 4; 0.05 has digits "5" and point -1.
  int point = 1;
};

// Needs a finite `d`: the text of an infinity or NaN has no exponent part to split at, so callers
// deal with those first. 1234.5 prints as "1.2345e+03", which gives digits "12345", exponent 3 and
// point 4.
Decimal decompose(double d) {
  Decimal out;
  char buf[64];
  // Scientific with no precision gives the shortest text that reads back to d.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  if (!s.empty() && s[0] == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  int exponent = 0;
  // from_chars reads a minus sign but rejects a plus, so a plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  out.digits.reserve(mantissa.size());
  for (char c : mantissa) {
    if (c != '.') out.digits += c;
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.point = exponent + 1;
  return out;
}

// A count of zero or less adds nothing; a negative one cast to size_t would ask for a huge string.
void append_zeros(std::string& out, int n) {
  if (n > 0) out.append(static_cast<size_t>(n), '0');
}

// Shortest round-trip form: plain decimal while the value has at most 16
// integer digits or at most 5 leading fractional zeros, else d.ddde±x; a whole
// number keeps ".0". Non-finite values are written as null.
void append_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  Decimal dec = decompose(d);
  if (dec.negative) out += '-';
  // The sign is already written, so negative zero comes out as "-0.0".
  if (d == 0) {
    out += "0.0";
    return;
  }
  const int len = static_cast<int>(dec.digits.size());
  const int kk = dec.point;
  const int k = kk - len;  // value = DIGITS x 10^k
  // Whole numbers of up to 16 digits: 1200 has len 2, kk 4 and k 2, giving "12", "00" and ".0".
  // 1e15 is still written out, while 1e16 has kk 17 and falls through to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += dec.digits;
    append_zeros(out, k);
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234.5 has kk 4, so "1234" goes before it and "5" after.
    out.append(dec.digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(dec.digits, static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // kk is -4 to 0 here. 0.00001 has kk -4 and gets four zeros before its digit; 0.000001 has kk
    // -5 and becomes "1e-6".
    out += "0.";
    append_zeros(out, -kk);
    out += dec.digits;
  } else {
    // One digit stands before the point, so the exponent is kk - 1: 1.5e300 has digits "15" and kk
    // 301, giving "1.5e300". A single digit gets no point, as in "1e16".
    out += dec.digits[0];
    if (len > 1) {
      out += '.';
      out.append(dec.digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// A float as type errors show it: plain decimal, never an exponent, ".0" on
// whole numbers.
std::string plain_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  Decimal dec = decompose(d);
  std::string out = dec.negative ? "-" : "";
  if (d == 0) return out + "0.0";
  const int len = static_cast<int>(dec.digits.size());
  if (dec.point <= 0) {
    out += "0.";
    append_zeros(out, -dec.point);
    out += dec.digits;
  } else if (dec.point >= len) {
    out += dec.digits;
    // 1e20 has one digit and point 21, so twenty zeros follow and the number is spelled out in
    // full.
    append_zeros(out, dec.point - len);
    out += ".0";
  } else {
    out.append(dec.digits, 0, static_cast<size_t>(dec.point));
    out += '.';
    out.append(dec.digits, static_cast<size_t>(dec.point));
  }
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out += '"';
  size_t i = 0;
  while (i < n) {
    // Copy the run of bytes that need no attention in one go.
    size_t run = i;
    while (run < n && s[run] >= 0x20 && s[run] < 0x80 && s[run] != '"' && s[run] != '\\') ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
      continue;
    }
    size_t bad = 0;
    // A length above zero means a well-formed sequence, copied as it stands. Otherwise `bad` says
    // how many bytes one U+FFFD replaces; it must not be zero, or the loop would stay on the same
    // byte for ever.
    size_t len = utf8_sequence(text, i, bad);
    if (len > 0) {
      out.append(text.data() + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  out += '"';
}

void append_indent(std::string& out, int indent, int level) {
  out += '\n';
  out.append(static_cast<size_t>(indent * level), ' ');
}

// indent < 0: compact form.
void write_value(std::string& out, const Json& v, int indent, int level) {
  // `level` is the depth of `v` itself: its children are indented one level deeper and its closing
  // bracket returns to `level`. Each nested container costs one recursive call, so stack use grows
  // with depth.
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    // Kept apart from the signed case because values above the int64_t maximum would turn negative
    // if read as signed.
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      append_float(out, v.get<double>());
      return;
    case Json::value_t::string:
      append_escaped(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      // Returning early keeps an empty array as "[]" in the pretty form too, with no line break
      // between the brackets.
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) append_indent(out, indent, level + 1);
        write_value(out, e, indent, level + 1);
      }
      if (indent >= 0) append_indent(out, indent, level);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) append_indent(out, indent, level + 1);
        append_escaped(out, it.key());
        // With indent 2, an object holding 1 under "a" becomes an opening brace, a line with two
        // spaces and "a": 1, and a closing brace on its own line.
        out += indent >= 0 ? ": " : ":";
        write_value(out, it.value(), indent, level + 1);
      }
      if (indent >= 0) append_indent(out, indent, level);
      out += '}';
      return;
    }
    case Json::value_t::binary:
      out += "null";  // never produced by this program
      return;
  }
}

}  // namespace

std::string to_compact(const Json& value) {
  std::string out;
  write_value(out, value, -1, 0);
  return out;
}

std::string to_pretty(const Json& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

void append_json_string(std::string& out, std::string_view text) { append_escaped(out, text); }

// The library reports bad input by throwing; the exception stops here and its text becomes the
// Error, so callers check the Result instead of catching.
Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + plain_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_for_message(v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Reached by binary and discarded values.
    default: return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(wanted);
}

}  // namespace vdb
