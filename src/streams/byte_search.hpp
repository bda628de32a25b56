// The two searches the hot path runs over the bytes of a guide: the bitmap of line stops (LF,
// CR, 0x1A) of a whole block, and the search for a fixed needle. SIMD where the processor has
// it, with plain fallbacks that give the same answers. Pure functions over bytes: nothing here
// knows about lines, files or the rewrite.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

// Marks each LF, CR and 0x1A of bytes [0, size) in `bits`, a bit a byte, 64 to a word; `bits`
// holds at least size / 64 + 1 words.
void MarkStops(const char* bytes, size_t size, uint64_t* bits);

// Two bytes of a needle, by their places first < second in it, that a candidate must match.
struct NeedleProbes {
  size_t first, second;
};

// The two places of `needle` (two bytes or more) whose bytes are rarest together in `sample`:
// the fewer candidates the marks give, the fewer are checked.
NeedleProbes RarestProbes(std::string_view needle, std::string_view sample);

// MarkStops, and in the same pass over the bytes, in `found` (as many words), a bit for each p
// where `needle` (two bytes or more) may begin within them: p + needle.size() <= size, and its
// bytes at both probes stand there. A mark is a candidate the caller checks. Never reads past
// `size`.
void MarkStopsAndNeedle(const char* bytes, size_t size, uint64_t* stops, std::string_view needle,
                        NeedleProbes probes, uint64_t* found);

// The index of the first marked byte at or after `from` in a bitmap of `end` bytes, or `end`.
inline size_t NextStop(const uint64_t* stops, size_t end, size_t from) {
  size_t word = from / 64;
  uint64_t bits = stops[word] & (~uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word * 64 >= end) return end;
    bits = stops[word];
  }
  return word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
}

namespace byte_search_detail {

constexpr size_t npos = std::string_view::npos;

// The widest vector path this processor has: 2 AVX2, 1 SSE2, 0 neither.
inline int DetectedVectorLevel() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return 2;
#endif
#if defined(__SSE2__)
  return 1;
#else
  return 0;
#endif
}

// The path the searches take; lowered only by tests, so every path runs on every machine.
inline int vector_level = DetectedVectorLevel();

// True when the `count` bytes at `a` and `b` are equal; the needles here are short, so a plain
// loop beats a call.
inline bool SameBytes(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

#if defined(__x86_64__)
// The first match among candidate positions 0 .. last_start of `needle` in `s`, 32 at a time;
// at least 32 positions must exist. The last step overlaps the one before it, whose positions
// are known not to match.
__attribute__((target("avx2"))) inline size_t FindAvx2(const char* s, size_t last_start,
                                                       std::string_view needle) {
  const size_t m = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[m - 1]);
  for (size_t i = 0;; i = std::min(i + 32, last_start + 1 - 32)) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + m - 1));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (SameBytes(s + at + 1, needle.data() + 1, m - 2)) return at;
    }
    if (i == last_start + 1 - 32) return npos;
  }
}
#endif

}  // namespace byte_search_detail

// For a pass that looks for several needles at once in the same text: sets bit p of `bits` (a
// bit a byte, 64 to a word, as MarkStops) for each p in [from, to) where one of `needles` (each
// two bytes or more) may begin, its first byte at p and its last byte where it would end, and
// clears the other bits of the words it writes; `from` is a multiple of 64. A mark is a
// candidate the caller checks. Reads bytes up to `to` rounded up to 64, plus the longest needle,
// which the caller must own; marks whose needle would end past what it holds are no answer.
void MarkCandidates(const char* bytes, size_t from, size_t to, const std::string_view* needles,
                    size_t count, uint64_t* bits);

// The index of the first `c` in `text` at or after `from`, or npos. Inline, 16 bytes at a time
// where SSE2 is there: the values it is asked for (a quoted attribute, an id) are a few dozen
// bytes, where a call to memchr cost more than the search.
inline size_t FindByte(std::string_view text, size_t from, char c) {
  size_t i = from;
#if defined(__SSE2__)
  if (byte_search_detail::vector_level >= 1) {
    const __m128i wanted = _mm_set1_epi8(c);
    for (; i + 16 <= text.size(); i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return byte_search_detail::npos;
}

// The index of the last `c` in text[from, to), or npos. Inline, 16 bytes at a time where SSE2
// is there: the map pass asks it once per programme, for the '<' a few dozen bytes back.
inline size_t FindLastByte(std::string_view text, size_t from, size_t to, char c) {
  const char* s = text.data();
#if defined(__SSE2__)
  if (byte_search_detail::vector_level >= 1) {
    const __m128i wanted = _mm_set1_epi8(c);
    for (; to >= from + 16; to -= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + to - 16));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
      if (mask != 0) return to - 16 + 31 - static_cast<size_t>(__builtin_clz(mask));
    }
  }
#endif
  while (to > from) {
    if (s[--to] == c) return to;
  }
  return byte_search_detail::npos;
}

// Makes the searches and MarkStops use at most `level` (2 AVX2, 1 SSE2, 0 plain bytes), never
// more than the processor has, and returns the level they used before. For tests.
inline int LimitVectorLevel(int level) {
  const int before = byte_search_detail::vector_level;
  byte_search_detail::vector_level = std::min(level, byte_search_detail::DetectedVectorLevel());
  return before;
}

// Index of the first occurrence of `needle` (two bytes or more) in `text` at or after `from`, or
// npos. Candidate positions are kept only where both the first and the last byte of the needle
// fit, 32 or 16 positions at a time, so most text is passed over without a byte-by-byte
// comparison. Inline, so that each caller's search is compiled for its own fixed needle.
inline size_t Find(std::string_view text, std::string_view needle, size_t from = 0) {
  using namespace byte_search_detail;
  const size_t m = needle.size();
  if (from > text.size() || text.size() - from < m) return npos;
  const char* s = text.data() + from;
  const size_t n = text.size() - from;  // candidate positions are 0 .. n - m
  size_t i = 0;
#if defined(__x86_64__)
  if (vector_level >= 2 && n - m + 1 >= 32) {
    const size_t at = FindAvx2(s, n - m, needle);
    return at == npos ? npos : from + at;
  }
#endif
#if defined(__SSE2__)
  if (vector_level >= 1 && n - m + 1 >= 16) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (;;) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      for (; mask != 0; mask &= mask - 1) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (SameBytes(s + at + 1, needle.data() + 1, m - 2)) return from + at;
      }
      if (i == n - m + 1 - 16) return npos;
      // The last step overlaps the one before; those positions are known not to match.
      i = std::min(i + 16, n - m + 1 - 16);
    }
  }
#endif
  for (; i + m <= n; ++i) {
    if (SameBytes(s + i, needle.data(), m)) return from + i;
  }
  return npos;
}
