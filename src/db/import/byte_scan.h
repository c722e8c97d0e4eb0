// Finding the end of a quoted literal eight bytes at a time: a dump's
// literals run to kilobytes, and the importer walks each of them several
// times (the block scan, the merge, the binary-session check). Header only;
// pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vdb {

// The index of the first `quote` or backslash in p[from, n), or n. When
// `high` is given, it is set to true if a byte before that index is above 0x7f.
inline size_t find_quote_or_backslash(const char* p, size_t from, size_t n, char quote, bool* high = nullptr) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t q = kOnes * static_cast<unsigned char>(quote);
  const uint64_t b = kOnes * static_cast<unsigned char>('\\');
  uint64_t seen = 0;
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t xq = w ^ q;
    const uint64_t xb = w ^ b;
    // A zero byte in xq or xb is a quote or a backslash in w.
    if ((((xq - kOnes) & ~xq) | ((xb - kOnes) & ~xb)) & kHighs) break;
    seen |= w;
  }
  for (; i < n && p[i] != quote && p[i] != '\\'; ++i) seen |= static_cast<unsigned char>(p[i]);
  if (high != nullptr && (seen & kHighs) != 0) *high = true;
  return i;
}

}  // namespace vdb
