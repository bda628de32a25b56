/*
 * Marks each line feed, carriage return and 0x1A byte in a bitmap, one bit per input byte, lowest
 * bit first. A vector routine picked by vector_level does the whole groups of 64 bytes and a plain
 * loop does the rest, so all of them must agree on the bytes and the bit order.
 */
#include "byte_search.hpp"

namespace {

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint64_t StopMaskAvx2(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hits =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x1a')));
  // The mask arrives as a signed int: without the cast, a hit in byte 31 would sign-extend into
  // the upper half of the word.
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

// Whole groups of 64 bytes; returns how many bytes it did.
__attribute__((target("avx2"))) size_t MarkStopsAvx2(const char* bytes, size_t size,
                                                     uint64_t* bits) {
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    bits[i / 64] = StopMaskAvx2(bytes + i) | StopMaskAvx2(bytes + i + 32) << 32;
  }
  return i;
}
#endif

#if defined(__SSE2__)
inline uint64_t StopMaskSse2(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1a')));
  return static_cast<uint16_t>(_mm_movemask_epi8(hits));
}

size_t MarkStopsSse2(const char* bytes, size_t size, uint64_t* bits) {
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    bits[i / 64] = StopMaskSse2(bytes + i) | StopMaskSse2(bytes + i + 16) << 16 |
                   StopMaskSse2(bytes + i + 32) << 32 | StopMaskSse2(bytes + i + 48) << 48;
  }
  return i;
}
#endif

}  // namespace

void MarkStops(const char* bytes, size_t size, uint64_t* bits) {
  size_t i = 0;
#if defined(__x86_64__)
  if (byte_search_detail::vector_level >= 2) i = MarkStopsAvx2(bytes, size, bits);
#endif
#if defined(__SSE2__)
  // Here i is still 0 if the AVX2 routine did not run or found no whole group.
  if (i == 0 && byte_search_detail::vector_level >= 1) i = MarkStopsSse2(bytes, size, bits);
#endif
  // For 130 bytes the vector routine stops at 128 and this loop writes bits[2], where only the two
  // low bits can be set. The caller provides a word for every started group of 64.
  for (; i < size; i += 64) {
    uint64_t word = 0;
    for (size_t j = 0; j < 64 && i + j < size; ++j) {
      const char c = bytes[i + j];
      if (c == '\n' || c == '\r' || c == '\x1a') word |= uint64_t{1} << j;
    }
    bits[i / 64] = word;
  }
}
