// UTF-8 checking and lossy repair, shared by the JSON writer, the cell
// renderer and the catalog reads. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vdb {

// Length of the well-formed UTF-8 sequence starting at `s[i]`, or 0 when there
// is none; then `bad` is the length of its maximal ill-formed prefix (>= 1), so
// that each such prefix can become one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends `bytes` with each maximal ill-formed subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace vdb
