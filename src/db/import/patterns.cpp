#include "db/import/patterns.h"

#include <cstdio>
#include <cstdlib>

namespace vdb::convert_detail {

namespace {

// The Unicode White_Space code points, as the body of a bracket class.
constexpr std::string_view kSpaceRanges =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

}  // namespace

std::string with_unicode_space(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        if (in_class) {
          out += kSpaceRanges;
        } else {
          out += '[';
          out += kSpaceRanges;
          out += ']';
        }
      } else {
        out += c;
        out += pattern[i + 1];
      }
      ++i;
      continue;
    }
    if (c == '[' && !in_class) {
      in_class = true;
      out += c;
      // A "]" right after "[" or "[^" is a member, not the end of the class.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

const RE2* compile_pattern(std::string_view pattern) {
  const std::string text = with_unicode_space(pattern);
  RE2::Options options;
  options.set_log_errors(false);
  auto* re = new RE2(text, options);  // lives as long as the process, like every fixed pattern
  if (!re->ok()) {
    std::fprintf(stderr, "conversion pattern does not compile: %s: %s\n", text.c_str(), re->error().c_str());
    std::abort();
  }
  return re;
}

std::string replace_first(std::string_view text, const RE2& re, std::string_view rewrite) {
  std::string out(text);
  RE2::Replace(&out, re, re2::StringPiece(rewrite.data(), rewrite.size()));
  return out;
}

}  // namespace vdb::convert_detail
