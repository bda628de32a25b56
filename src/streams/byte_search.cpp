/*
 * Builds bitmaps over a block of text, in which bit j of word w stands for byte 64 * w + j: line
 * stops, places where one needle may begin, or places where one of several may. The functions that
 * mark stops let a vector routine do whole groups of 64 bytes and report how far it got, then
 * finish the rest byte by byte. MarkCandidates does its range entirely on one path. The shared
 * vector_level picks the path, and the marks are the same on each. RarestProbes chooses the two
 * needle bytes for MarkStopsAndNeedle to compare.
 */
#include "streams/byte_search.hpp"

namespace {

#if defined(__x86_64__)
// The target attribute compiles this for AVX2 whatever the build's flags, so it may run only after
// vector_level has been found to be 2.
__attribute__((target("avx2"))) inline uint64_t StopMaskAvx2(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hits =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x1a')));
  // movemask returns a signed int: without the cast a stop in byte 31 would extend its sign and,
  // once widened, set all of bits 32 to 63.
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

// Whole groups of 64 bytes; returns how many bytes it did.
__attribute__((target("avx2"))) size_t MarkStopsAvx2(const char* bytes, size_t size,
                                                     uint64_t* bits) {
  size_t i = 0;
  // A partial group is left to the caller: of 130 bytes this marks 128, fills two words and
  // returns 128.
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

#if defined(__x86_64__)
// Where among the 32 positions at p a needle may begin whose probes are `first_byte` and
// `last_byte`.
__attribute__((target("avx2"))) inline uint64_t NeedleMaskAvx2(const char* p, NeedleProbes probes,
                                                               __m256i first_byte,
                                                               __m256i last_byte) {
  // Each load is shifted by its probe's offset, so bit k of both comparisons speaks of a needle
  // beginning at p + k, not of the byte at p + k itself.
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probes.first));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probes.second));
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, first_byte), _mm256_cmpeq_epi8(b, last_byte))));
}
#endif

#if defined(__SSE2__)
// As MarkStopsAndNeedleAvx2, 16 bytes at a time.
size_t MarkStopsAndNeedleSse2(const char* bytes, size_t size, uint64_t* stops,
                              std::string_view needle, NeedleProbes probes, uint64_t* found) {
  const size_t last = needle.size() - 1;
  const __m128i first_byte = _mm_set1_epi8(needle[probes.first]);
  const __m128i last_byte = _mm_set1_epi8(needle[probes.second]);
  const auto candidates = [&](const char* p) -> uint64_t {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probes.first));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probes.second));
    return static_cast<uint16_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, first_byte), _mm_cmpeq_epi8(b, last_byte))));
  };
  size_t i = 0;
  // The last position of a group, i + 63, needs its needle to end within `size`. With a 5-byte
  // needle and 130 bytes, the group at 64 would need 132, so only the first group is done and 64
  // is returned.
  for (; i + 64 + last <= size; i += 64) {
    const char* p = bytes + i;
    stops[i / 64] = StopMaskSse2(p) | StopMaskSse2(p + 16) << 16 | StopMaskSse2(p + 32) << 32 |
                    StopMaskSse2(p + 48) << 48;
    found[i / 64] = candidates(p) | candidates(p + 16) << 16 | candidates(p + 32) << 32 |
                    candidates(p + 48) << 48;
  }
  return i;
}
#endif

#if defined(__x86_64__)
// Whole groups of 64 bytes whose candidates lie within `size` too; returns how many bytes it did.
__attribute__((target("avx2"))) size_t MarkStopsAndNeedleAvx2(const char* bytes, size_t size,
                                                              uint64_t* stops,
                                                              std::string_view needle,
                                                              NeedleProbes probes,
                                                              uint64_t* found) {
  const size_t last = needle.size() - 1;
  const __m256i first_byte = _mm256_set1_epi8(needle[probes.first]);
  const __m256i last_byte = _mm256_set1_epi8(needle[probes.second]);
  size_t i = 0;
  // Holding back `last` bytes also bounds the loads: the furthest ends at i + 64 + probes.second,
  // which is at most i + 64 + last.
  for (; i + 64 + last <= size; i += 64) {
    const char* p = bytes + i;
    stops[i / 64] = StopMaskAvx2(p) | StopMaskAvx2(p + 32) << 32;
    found[i / 64] = NeedleMaskAvx2(p, probes, first_byte, last_byte) |
                    NeedleMaskAvx2(p + 32, probes, first_byte, last_byte) << 32;
  }
  return i;
}

// The candidates among 32 positions at p, as bits. The number of needles is fixed, so each
// one's bytes stay in registers.
template <size_t N>
__attribute__((target("avx2"))) inline uint64_t CandidatesAvx2(const char* p, const __m256i* first,
                                                               const __m256i* last,
                                                               const size_t* offset) {
  // The first bytes of all needles are compared against this one load; each needle adds only a
  // load at its own last byte.
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hits = _mm256_setzero_si256();
  for (size_t j = 0; j < N; ++j) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offset[j]));
    // The needles' hits are merged, so a mark does not tell which needle may begin there.
    hits = _mm256_or_si256(
        hits, _mm256_and_si256(_mm256_cmpeq_epi8(a, first[j]), _mm256_cmpeq_epi8(b, last[j])));
  }
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

template <size_t N>
__attribute__((target("avx2"))) void MarkCandidatesAvx2(const char* bytes, size_t from, size_t to,
                                                        const std::string_view* needles,
                                                        uint64_t* bits) {
  __m256i first[N], last[N];
  size_t offset[N];
  for (size_t j = 0; j < N; ++j) {
    first[j] = _mm256_set1_epi8(needles[j].front());
    last[j] = _mm256_set1_epi8(needles[j].back());
    offset[j] = needles[j].size() - 1;
  }
  // The last group is done in full even when `to` falls inside it: a range of 0 to 100 marks
  // positions 0 to 127, and reads beyond them by the longest needle's offset.
  for (size_t i = from; i < to; i += 64) {
    bits[i / 64] = CandidatesAvx2<N>(bytes + i, first, last, offset) |
                   CandidatesAvx2<N>(bytes + i + 32, first, last, offset) << 32;
  }
}

// MarkCandidatesAvx2 for `count` needles, or false for more than it is made for.
bool MarkCandidatesAvx2Of(const char* bytes, size_t from, size_t to,
                          const std::string_view* needles, size_t count, uint64_t* bits) {
  // Turns the run-time count into the template's fixed N. A count of 0 or above 6 writes nothing,
  // and the caller's plain loop then does the whole range.
  switch (count) {
    case 1:
      MarkCandidatesAvx2<1>(bytes, from, to, needles, bits);
      return true;
    case 2:
      MarkCandidatesAvx2<2>(bytes, from, to, needles, bits);
      return true;
    case 3:
      MarkCandidatesAvx2<3>(bytes, from, to, needles, bits);
      return true;
    case 4:
      MarkCandidatesAvx2<4>(bytes, from, to, needles, bits);
      return true;
    case 5:
      MarkCandidatesAvx2<5>(bytes, from, to, needles, bits);
      return true;
    case 6:
      MarkCandidatesAvx2<6>(bytes, from, to, needles, bits);
      return true;
    default:
      return false;
  }
}

#endif

}  // namespace

void MarkStops(const char* bytes, size_t size, uint64_t* bits) {
  size_t i = 0;
#if defined(__x86_64__)
  if (byte_search_detail::vector_level >= 2) i = MarkStopsAvx2(bytes, size, bits);
#endif
#if defined(__SSE2__)
  // i is still 0 when AVX2 was not used or there were under 64 bytes; in the latter case this
  // finds no whole group either.
  if (i == 0 && byte_search_detail::vector_level >= 1) i = MarkStopsSse2(bytes, size, bits);
#endif
  for (; i < size; i += 64) {
    uint64_t word = 0;
    for (size_t j = 0; j < 64 && i + j < size; ++j) {
      const char c = bytes[i + j];
      if (c == '\n' || c == '\r' || c == '\x1a') word |= uint64_t{1} << j;
    }
    bits[i / 64] = word;
  }
}

NeedleProbes RarestProbes(std::string_view needle, std::string_view sample) {
  size_t count[256] = {};
  for (const char c : sample) ++count[static_cast<unsigned char>(c)];
  NeedleProbes best{0, needle.size() - 1};
  // One is added so that a byte absent from the sample does not turn each of its products into 0:
  // paired with a byte seen 99 times it weighs 1 * 100, with one seen 9 times 1 * 10, and the
  // rarer pair still wins.
  const auto weight = [&](size_t i) { return count[static_cast<unsigned char>(needle[i])] + 1.0; };
  double least = weight(best.first) * weight(best.second);
  for (size_t i = 0; i < needle.size(); ++i) {
    for (size_t j = i + 1; j < needle.size(); ++j) {
      // Strictly less keeps the earlier choice on a tie, so an empty sample leaves the first and
      // last bytes as probes.
      if (weight(i) * weight(j) < least) {
        least = weight(i) * weight(j);
        best = {i, j};
      }
    }
  }
  return best;
}

void MarkStopsAndNeedle(const char* bytes, size_t size, uint64_t* stops, std::string_view needle,
                        NeedleProbes probes, uint64_t* found) {
  size_t i = 0;
#if defined(__x86_64__)
  if (byte_search_detail::vector_level >= 2) {
    i = MarkStopsAndNeedleAvx2(bytes, size, stops, needle, probes, found);
  }
#endif
#if defined(__SSE2__)
  if (i == 0 && byte_search_detail::vector_level >= 1) {
    i = MarkStopsAndNeedleSse2(bytes, size, stops, needle, probes, found);
  }
#endif
  // The rest: its stops as MarkStops marks them, its candidates one by one, never reading past
  // `size`.
  MarkStops(bytes + i, size - i, stops + i / 64);
  const size_t last = needle.size() - 1;
  for (; i < size; i += 64) {
    uint64_t word = 0;
    // Positions whose needle would run past the end get no mark: with 10 bytes left and a 4-byte
    // needle, 0 to 6 are tried.
    for (size_t j = 0; j < 64 && i + j + last < size; ++j) {
      if (bytes[i + j + probes.first] == needle[probes.first] &&
          bytes[i + j + probes.second] == needle[probes.second]) {
        word |= uint64_t{1} << j;
      }
    }
    found[i / 64] = word;
  }
}

void MarkCandidates(const char* bytes, size_t from, size_t to, const std::string_view* needles,
                    size_t count, uint64_t* bits) {
#if defined(__x86_64__)
  if (byte_search_detail::vector_level >= 2 &&
      MarkCandidatesAvx2Of(bytes, from, to, needles, count, bits)) {
    return;
  }
#endif
  for (size_t i = from; i < to; i += 64) {
    uint64_t word = 0;
    // All 64 positions are tried, past `to` if need be, so this path fills the last word just as
    // the AVX2 one does.
    for (size_t k = 0; k < 64; ++k) {
      const char* p = bytes + i + k;
      for (size_t j = 0; j < count; ++j) {
        if (p[0] == needles[j].front() && p[needles[j].size() - 1] == needles[j].back()) {
          word |= uint64_t{1} << k;
        }
      }
    }
    bits[i / 64] = word;
  }
}
