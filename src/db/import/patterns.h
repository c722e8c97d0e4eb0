// The regular-expression helpers of the MySQL conversion: one way to write its
// fixed patterns and to replace their matches. RE2's \s is ASCII, so every \s
// of a pattern is widened to the Unicode White_Space code points before it is
// compiled. Compiled patterns are read-only; safe from any thread.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>

namespace vdb::convert_detail {

// `pattern` with every \s, inside or outside a bracket class, standing for all
// Unicode White_Space code points.
std::string with_unicode_space(std::string_view pattern);

// Compiles `pattern` (after with_unicode_space); the pattern texts are fixed,
// so a failure is a programming error and aborts.
const RE2* compile_pattern(std::string_view pattern);

// A pattern compiled the first time it is asked for, under C++'s once-only
// guard of function-local statics, and then shared.
#define VDB_CONVERT_PATTERN(name, text)                                             \
  const RE2& name() {                                                               \
    static const RE2* const compiled = ::vdb::convert_detail::compile_pattern(text); \
    return *compiled;                                                               \
  }

// `text` with the first match of `re` replaced by `rewrite` (\1 for group 1);
// unchanged when nothing matches.
std::string replace_first(std::string_view text, const RE2& re, std::string_view rewrite);

}  // namespace vdb::convert_detail
