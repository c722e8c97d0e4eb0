// Finding the end of a quoted literal many bytes at a time: a dump's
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

#if defined(__SSE2__)
// Bit i set where p[i] (of 64 bytes) equals c; and where its top bit is set.
inline uint64_t byte_mask64(const __m128i v[4], __m128i c) {
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], c)))) << (16 * k);
  }
  return m;
}

inline uint64_t high_mask64(const __m128i v[4]) {
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k) m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v[k]))) << (16 * k);
  return m;
}

// Of 64 bytes with backslashes at `backslashes`: the bytes a backslash
// escapes. `carry` is 1 when the first byte is escaped by the bytes before
// it, and is set for the next 64. A run of backslashes escapes every second
// byte from its start on: the byte after the run is escaped when the run is
// odd, that is when the run's start and the byte after it differ in parity.
// Adding a run's lowest bit to the run carries it to the byte after the run.
inline uint64_t escaped_mask64(uint64_t backslashes, uint64_t& carry) {
  constexpr uint64_t kEven = 0x5555555555555555ULL;
  constexpr uint64_t kOdd = ~kEven;
  const uint64_t b = backslashes & ~carry;  // an escaped backslash starts nothing
  const uint64_t starts = b & ~(b << 1);
  const uint64_t after_even = (b + (starts & kEven)) & ~b;
  uint64_t sum_odd = 0;
  const bool out = __builtin_add_overflow(b, starts & kOdd, &sum_odd);
  const uint64_t after_odd = sum_odd & ~b;
  const uint64_t escaped = (after_even & kOdd) | (after_odd & kEven) | carry;
  // A run that reaches the last byte from an odd start is odd: it escapes
  // the next 64's first byte (one from an even start overflows as well, evenly).
  carry = out ? 1 : 0;
  return escaped;
}
#endif

// The index of the quote that closes the literal opening at p[open] (a
// quote or double quote; a backslash escapes the next byte, a doubled quote
// stands for one), or n when it never closes. When `high` is given, it is set
// to true if a byte inside is above 0x7f.
inline size_t quoted_literal_end(const char* p, size_t open, size_t n, bool* high = nullptr) {
  const char quote = p[open];
  size_t j = open + 1;
#if defined(__SSE2__)
  // Sixty-four bytes at a time, without a branch per escape: escapes in
  // binary data come every few dozen bytes, and each one mispredicted cost
  // more than the bytes around it.
  const __m128i q = _mm_set1_epi8(quote);
  const __m128i bs = _mm_set1_epi8('\\');
  bool seen_high = false;
  uint64_t carry = 0;
  while (j + 64 <= n) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 16 * k));
    const uint64_t escaped = escaped_mask64(byte_mask64(v, bs), carry);
    const uint64_t quotes = byte_mask64(v, q) & ~escaped;
    const uint64_t highs = high_mask64(v);
    if (quotes == 0) {
      if (highs != 0) seen_high = true;
      j += 64;
      continue;
    }
    const unsigned k = static_cast<unsigned>(__builtin_ctzll(quotes));
    const size_t at = j + k;
    if ((highs & ((uint64_t{1} << k) - 1)) != 0) seen_high = true;
    if (at + 1 < n && p[at + 1] == quote) {
      // A doubled quote: the literal goes on after it, with nothing escaped.
      j = at + 2;
      carry = 0;
      continue;
    }
    if (high != nullptr && seen_high) *high = true;
    return at;
  }
  if (high != nullptr && seen_high) *high = true;
  if (carry != 0) {
    if (j >= n) return n;
    if (high != nullptr && static_cast<unsigned char>(p[j]) >= 0x80) *high = true;
    ++j;
  }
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
