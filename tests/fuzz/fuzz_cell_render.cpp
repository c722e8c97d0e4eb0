// The cell renderer over arbitrary (type, flags, length, charset, value): the
// text is always valid UTF-8, and a rendered text read back as the text
// protocol's bytes renders to itself (or is unreadable there), so both
// protocols agree.
#include <cstddef>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "db/cell_render.h"
#include "db/row_locators.h"
#include "fuzz_check.h"
#include "types/utf8.h"

namespace {

// Reads little-endian bytes from the front of the input; zeros past its end.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t take(size_t n) {
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      uint64_t b = pos_ < size_ ? data_[pos_++] : 0;
      v |= b << (8 * k);
    }
    return v;
  }
  std::string_view rest() const {
    return pos_ < size_ ? std::string_view(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_)
                        : std::string_view();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  vdb::ColumnDesc c;
  c.type = static_cast<int>(in.take(1));
  c.flags = static_cast<unsigned>(in.take(2));
  c.length = static_cast<unsigned long>(in.take(4));
  c.charset = static_cast<unsigned>(in.take(1));

  vdb::CellValue v;
  switch (in.take(1) % 7) {
    case 0: v = vdb::CellValue::null(); break;
    case 1: v = vdb::CellValue::of_signed(static_cast<int64_t>(in.take(8))); break;
    case 2: v = vdb::CellValue::of_unsigned(in.take(8)); break;
    case 3: {
      uint32_t bits = static_cast<uint32_t>(in.take(4));
      float f;
      std::memcpy(&f, &bits, sizeof f);
      v = vdb::CellValue::of_float(f);
      break;
    }
    case 4: {
      uint64_t bits = in.take(8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      v = vdb::CellValue::of_double(d);
      break;
    }
    case 5: {
      vdb::CellTime t;
      t.year = static_cast<unsigned>(in.take(4));
      t.month = static_cast<unsigned>(in.take(1));
      t.day = static_cast<unsigned>(in.take(1));
      t.hour = static_cast<unsigned>(in.take(4));
      t.minute = static_cast<unsigned>(in.take(1));
      t.second = static_cast<unsigned>(in.take(1));
      t.microsecond = static_cast<unsigned long>(in.take(4));
      t.negative = in.take(1) & 1;
      v = vdb::CellValue::of_time(t);
      break;
    }
    default: v = vdb::CellValue::of_bytes(in.rest()); break;
  }

  std::string scratch;
  const std::string text(vdb::render_cell_text(c, v, scratch));
  FUZZ_CHECK(vdb::is_valid_utf8(text));
  FUZZ_CHECK(text == vdb::render_cell_text(c, v));

  // BIT shows its bytes in hex, and a DECIMAL's exponent form (1E-7) is a
  // display form the server never sends: neither is a value of its column.
  // Nor does the server send a DECIMAL as a float or with an exponent.
  const bool decimal = c.type == vdb::column_type::kDecimal || c.type == vdb::column_type::kNewDecimal;
  const bool float_like = v.kind == vdb::CellValue::Kind::Float || v.kind == vdb::CellValue::Kind::Double ||
                          v.bytes.find_first_of("eE") != std::string_view::npos;
  const bool display_only =
      c.type == vdb::column_type::kBit || (decimal && (float_like || text.find('E') != std::string::npos));
  // Native times are checked within the ranges the protocol carries.
  const vdb::CellTime& t = v.t;
  const bool odd_time = v.kind == vdb::CellValue::Kind::Time &&
                        (t.year > 9999 || t.month > 12 || t.day > 31 || t.hour > 838 || t.minute > 59 ||
                         t.second > 59 || t.microsecond > 999999);
  if (!display_only && !odd_time && v.kind != vdb::CellValue::Kind::Null && text != "<unreadable>") {
    const std::string again = vdb::render_cell_text(c, vdb::CellValue::of_bytes(text));
    if (again != text && again != "<unreadable>") {
      std::fprintf(stderr, "type %d flags %u length %lu charset %u: \"%s\" renders back as \"%s\"\n", c.type,
                   c.flags, c.length, c.charset, text.c_str(), again.c_str());
      FUZZ_CHECK(again == text);
    }
  }

  // The exact form is plain ASCII of one known shape, and gives back the very
  // value: a float's digits read back as the same double, hex as the bytes.
  const std::string exact = vdb::exact_cell_form(c, v);
  for (char ch : exact) FUZZ_CHECK(ch > 0x20 && ch < 0x7f);
  if (!exact.empty()) {
    const std::string kind = exact.substr(0, 2), rest = exact.substr(2);
    FUZZ_CHECK(kind == "f:" || kind == "x:" || kind == "h:");
    if (kind == "f:") {
      double back = 0;
      auto r = std::from_chars(rest.data(), rest.data() + rest.size(), back);
      FUZZ_CHECK(r.ec == std::errc() && r.ptr == rest.data() + rest.size());
      if (v.kind != vdb::CellValue::Kind::Bytes && std::isfinite(v.d)) FUZZ_CHECK(back == v.d);
    }
    if (kind == "x:") {
      FUZZ_CHECK(rest.size() == 2 * v.bytes.size() && rest.find_first_not_of("0123456789abcdef") == std::string::npos);
    }
    if (kind == "h:") FUZZ_CHECK(v.bytes.size() > vdb::kExactBytesWhole && rest.size() > 65);
  }

  const std::string hex = vdb::hex_preview(in.rest());
  FUZZ_CHECK(vdb::is_valid_utf8(hex) && hex.compare(0, 2, "0x") == 0);
  return 0;
}
