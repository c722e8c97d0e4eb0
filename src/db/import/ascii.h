// The byte classes and the case-blind comparison the importer's walks over
// SQL text share: ASCII only, so that they never split a UTF-8 character.
// Header only; pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace vdb {

// A byte of an unquoted name, keyword or number.
inline bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// ASCII white space, vertical tab and form feed included.
inline bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// True when `a` and `b` differ at most in the case of ASCII letters.
inline bool nocase_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace vdb
