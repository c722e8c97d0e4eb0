#include "db/dump/dump_sql.h"

#include <array>
#include <cstring>

#include "db/sql_text.h"
#include "types/utf8.h"

namespace vdb {

namespace {

// Header lines that pin what the literals assume: cells are read in UTC
// (TIMESTAMP values), and an AUTO_INCREMENT id of 0 or a zero date must load
// as written rather than as a new id or a strict-mode error. mariadb-dump saves
// and restores the same two settings.
constexpr std::string_view kHeaderSettings =
    "SET NAMES utf8mb4;\n"
    "SET @OLD_TIME_ZONE=@@TIME_ZONE;\n"
    "SET TIME_ZONE='+00:00';\n"
    "SET @OLD_SQL_MODE=@@SQL_MODE;\n"
    "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n"
    "SET FOREIGN_KEY_CHECKS=0;\n"
    "\n";

constexpr std::string_view kTrailer =
    "SET FOREIGN_KEY_CHECKS=1;\n"
    "SET SQL_MODE=@OLD_SQL_MODE;\n"
    "SET TIME_ZONE=@OLD_TIME_ZONE;\n";

constexpr char kHexDigits[] = "0123456789abcdef";

// What each byte becomes inside a quoted literal: 0 for itself, else the
// letter after the backslash. Text escapes the five bytes that would end or
// break the literal; byte strings also escape the double quote and Ctrl-Z, as
// mysql_real_escape_string does, so the raw bytes read the same to every client.
constexpr std::array<char, 256> make_escapes(bool bytes) {
  std::array<char, 256> e{};
  e['\0'] = '0';
  e['\n'] = 'n';
  e['\r'] = 'r';
  e['\''] = '\'';
  e['\\'] = '\\';
  if (bytes) {
    e['"'] = '"';
    e['\x1a'] = 'Z';
  }
  return e;
}
constexpr std::array<char, 256> kTextEscapes = make_escapes(false);
constexpr std::array<char, 256> kByteEscapes = make_escapes(true);

bool is_byte_string_type(int type) {
  using namespace column_type;
  return type == kVarchar || type == kVarString || type == kString || type == kTinyBlob || type == kMediumBlob ||
         type == kLongBlob || type == kBlob;
}

bool binary_form(const ColumnDesc& column, std::string_view bytes) {
  if (column.type == column_type::kGeometry) return true;
  return column.charset == kBinaryCharset && is_byte_string_type(column.type) && !is_valid_utf8(bytes);
}

void append_hex(std::string& out, std::string_view bytes) {
  size_t at = out.size();
  out.resize(at + 2 + bytes.size() * 2);
  char* p = out.data() + at;
  *p++ = '0';
  *p++ = 'x';
  for (unsigned char c : bytes) {
    *p++ = kHexDigits[c >> 4];
    *p++ = kHexDigits[c & 15];
  }
}

// True when one of the eight bytes of `w` is NUL, line feed, carriage
// return, quote or backslash (and, for byte strings, double quote or Ctrl-Z):
// the test for "nothing to escape here" that lets clean runs go by eight
// bytes at a time.
template <bool kBytes>
inline bool needs_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  bool hit = has_zero(w) || has_zero(w ^ (ones * '\n')) || has_zero(w ^ (ones * '\r')) ||
             has_zero(w ^ (ones * '\'')) || has_zero(w ^ (ones * '\\'));
  if constexpr (kBytes) hit = hit || has_zero(w ^ (ones * '"')) || has_zero(w ^ (ones * 0x1a));
  return hit;
}

// Appends `bytes` between single quotes, escaped by the table of kBytes.
// Clean runs are copied whole, so text without escapes costs one append.
template <bool kBytes>
void append_escaped(std::string& out, std::string_view bytes) {
  const std::array<char, 256>& table = kBytes ? kByteEscapes : kTextEscapes;
  const char* p = bytes.data();
  const size_t n = bytes.size();
  out.reserve(out.size() + n + n / 16 + 2);
  out.push_back('\'');
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  auto escape_one = [&](size_t at) {
    const char e = table[static_cast<unsigned char>(p[at])];
    if (e == 0) return;
    out.append(p + run, at - run);
    out.push_back('\\');
    out.push_back(e);
    run = at + 1;
  };
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (needs_escape<kBytes>(w)) {
      for (size_t end = i + 8; i < end; ++i) escape_one(i);
    } else {
      i += 8;
    }
  }
  for (; i < n; ++i) escape_one(i);
  out.append(p + run, n - run);
  out.push_back('\'');
}

void append_quoted(std::string& out, std::string_view bytes) { append_escaped<false>(out, bytes); }

// DELIMITER lines around a stored program; ";;" stands alone so that a body
// ending in a "--" comment cannot swallow it.
std::string delimited(std::string_view definition, const std::optional<std::string>& sql_mode) {
  std::string out;
  const bool set_mode = sql_mode.has_value();
  if (set_mode) {
    out += "SET @saved_sql_mode=@@SQL_MODE;\nSET SQL_MODE=";
    append_quoted(out, *sql_mode);
    out += ";\n";
  }
  out += "DELIMITER ;;\n";
  out += definition;
  out += "\n;;\nDELIMITER ;\n";
  if (set_mode) out += "SET SQL_MODE=@saved_sql_mode;\n";
  out += "\n";
  return out;
}

}  // namespace

std::string dump_header(std::string_view database, uint64_t total, std::string_view note) {
  std::string name(database);
  for (char& c : name) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string out = "\xEF\xBB\xBF-- VelmoraDB dump of database `" + name + "`\n";
  out += "-- Objects: " + std::to_string(total) + "\n";
  out += note;
  out += "\n";
  out += kHeaderSettings;
  return out;
}

std::string dump_trailer() { return std::string(kTrailer); }

void sql_literal(std::string& out, const ColumnDesc& column, const char* bytes, size_t length) {
  if (bytes == nullptr) {
    out += "NULL";
    return;
  }
  std::string_view value(bytes, length);
  if (column.type == column_type::kBit) {
    append_hex(out, value);
  } else if (binary_form(column, value)) {
    // The introducer keeps the server from reading the bytes as utf8mb4; the
    // escaped form is about as long as the value, where hex would double it
    // and push a large BLOB's row past max_allowed_packet.
    out += "_binary ";
    append_escaped<true>(out, value);
  } else {
    append_quoted(out, value);
  }
}

std::vector<std::string> quote_column_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(quote_ident(n));
  return out;
}

std::string column_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& q : quote_column_names(names)) {
    if (!out.empty()) out += ", ";
    out += q;
  }
  return out;
}

std::string insert_head(std::string_view table, std::string_view columns) {
  return "INSERT INTO " + quote_ident(table) + " (" + std::string(columns) + ") VALUES\n";
}

std::string table_form(std::string_view name, std::string_view create_text) {
  return "DROP TABLE IF EXISTS " + quote_ident(name) + ";\n" + std::string(create_text) + ";\n\n";
}

std::string view_form(std::string_view name, std::string_view definition) {
  return "DROP VIEW IF EXISTS " + quote_ident(name) + ";\n" + std::string(definition) + ";\n\n";
}

std::string routine_form(std::string_view kind, std::string_view name, std::string_view definition,
                         const std::optional<std::string>& sql_mode) {
  return "DROP " + std::string(kind) + " IF EXISTS " + quote_ident(name) + ";\n" + delimited(definition, sql_mode);
}

std::string trigger_form(std::string_view definition, const std::optional<std::string>& sql_mode) {
  return delimited(definition, sql_mode);
}

bool create_text_is_view(std::string_view create_text) {
  std::string upper(trim_white_space(create_text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view u(upper);
  if (u.starts_with("CREATE TABLE") || u.starts_with("CREATE TEMPORARY TABLE")) return false;
  return u.find("VIEW") != std::string_view::npos;
}

std::vector<size_t> view_creation_order(size_t count, const std::vector<std::vector<size_t>>& uses) {
  std::vector<size_t> order;
  order.reserve(count);
  std::vector<bool> placed(count, false);
  auto ready = [&](size_t i) {
    if (i >= uses.size()) return true;
    for (size_t d : uses[i]) {
      if (d != i && d < count && !placed[d]) return false;
    }
    return true;
  };
  while (order.size() < count) {
    size_t pick = count;
    for (size_t i = 0; i < count; ++i) {
      if (!placed[i] && ready(i)) {
        pick = i;
        break;
      }
    }
    if (pick == count) {  // a cycle: take the first left, in the given order
      for (size_t i = 0; i < count; ++i) {
        if (!placed[i]) {
          pick = i;
          break;
        }
      }
    }
    placed[pick] = true;
    order.push_back(pick);
  }
  return order;
}

std::vector<std::string> names_in_definition(std::string_view definition, std::string_view database) {
  std::vector<std::string> out;
  const std::string prefix = quote_ident(database) + ".`";
  size_t at = 0;
  while ((at = definition.find(prefix, at)) != std::string_view::npos) {
    size_t i = at + prefix.size();
    std::string name;
    bool closed = false;
    while (i < definition.size()) {
      if (definition[i] == '`') {
        if (i + 1 < definition.size() && definition[i + 1] == '`') {
          name += '`';
          i += 2;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      name += definition[i++];
    }
    if (closed) out.push_back(std::move(name));
    at = i;
  }
  return out;
}

}  // namespace vdb
