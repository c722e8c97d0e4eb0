#include "db/sql_text.h"

namespace vdb {

std::string escape_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out;
}

std::string quote_ident(std::string_view name) { return "`" + escape_ident(name) + "`"; }

}  // namespace vdb
