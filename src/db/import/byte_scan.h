// Finding the end of a quoted literal eight bytes at a time: a dump's
// literals run to kilobytes, and the importer walks each of them several
// times (the block scan, the merge, the binary-session check). Header only;
// pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The index of the quote that closes the literal opening at p[open] (a
// quote or double quote; a backslash escapes the next byte, a doubled quote
// stands for one), or n when it never closes. When `high` is given, it is set
// to true if a byte inside is above 0x7f.
inline size_t quoted_literal_end(const char* p, size_t open, size_t n, bool* high = nullptr) {
  const char quote = p[open];
  size_t j = open + 1;
#if defined(__SSE2__)
  // Sixteen bytes at a time, every quote and backslash of them in one mask:
  // escapes in binary data come every few dozen bytes.
  const __m128i q = _mm_set1_epi8(quote);
  const __m128i b = _mm_set1_epi8('\\');
  bool seen_high = false;
  while (j + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, b))));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    size_t next = j + 16;
    while (hits != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(hits));
      const size_t at = j + k;
      if (p[at] == '\\' || (at + 1 < n && p[at + 1] == quote)) {
        // An escape or a doubled quote: the byte after it is taken too.
        if (at + 1 < n && static_cast<unsigned char>(p[at + 1]) >= 0x80) seen_high = true;
        if (k + 2 >= 16) {
          next = at + 2;
          hits = 0;
        } else {
          hits &= ~((2u << (k + 1)) - 1);
        }
        continue;
      }
      if (high != nullptr && (seen_high || (highs & ((1u << k) - 1)) != 0)) *high = true;
      return at;
    }
    if (highs != 0) seen_high = true;
    j = next;
  }
  if (high != nullptr && seen_high) *high = true;
#endif
  for (;;) {
    j = find_quote_or_backslash(p, j, n, quote, high);
    if (j >= n) return n;
    if (p[j] == '\\') {
      if (high != nullptr && j + 1 < n && static_cast<unsigned char>(p[j + 1]) >= 0x80) *high = true;
      j += 2;
      continue;
    }
    if (j + 1 < n && p[j + 1] == quote) {
      j += 2;
      continue;
    }
    return j;
  }
}

}  // namespace vdb
