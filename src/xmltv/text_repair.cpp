#include "xmltv/text_repair.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "streams/byte_search.hpp"

namespace {

// A reference is "&name;", "&#N;" or "&#xH;", at most this long: a longer one is no reference a
// guide writes, and a decision never waits for more than this.
constexpr size_t kLongestReference = 40;
// What Write takes of new bytes to decide on the ones that waited.
constexpr size_t kLookAhead = 2 * kLongestReference;

bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameByte(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool IsForbidden(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The bytes each state stops at, beside the forbidden ones.
using Stops = std::array<bool, 256>;
constexpr Stops StopsAt(std::string_view bytes) {
  Stops stops{};
  for (unsigned c = 0; c < 0x20; ++c) stops[c] = IsForbidden(static_cast<unsigned char>(c));
  for (char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}
constexpr Stops kCommentStops = StopsAt("-");
constexpr Stops kCDataStops = StopsAt("]");
constexpr Stops kInstructionStops = StopsAt("?");

#if defined(__x86_64__)
// The first of 32 bytes at `p` that text must look at (see NextInText), or 32; p[32] is read too,
// for a '<' at the end.
__attribute__((target("avx2"))) unsigned FirstInBlockAvx2(const char* p) {
  const __m256i lt = _mm256_set1_epi8('<'), amp = _mm256_set1_epi8('&');
  const __m256i below_space = _mm256_set1_epi8(0x1f), tab = _mm256_set1_epi8('\t');
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, below_space), v);
  control = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, tab),
                      _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))),
      control);
  const uint32_t specials = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(control, _mm256_cmpeq_epi8(v, amp))));
  uint32_t lts = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lt)));
  if ((specials | lts) == 0) return 32;
  const unsigned first_special =
      specials == 0 ? 32u : static_cast<unsigned>(__builtin_ctz(specials));
  for (; lts != 0; lts &= lts - 1) {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(lts));
    if (at > first_special) break;
    const unsigned char next = static_cast<unsigned char>(p[at + 1]);
    if (next != '/' && !IsNameStart(next)) return at;
  }
  return first_special;
}

// NextInText 32 bytes at a time. The text is mostly cut in short runs between the edits of a
// pass, so its last bytes go the same way, in a copy padded with blanks: a blank stops nothing,
// and tells a '<' before it from a tag's, as the end of the text does.
__attribute__((target("avx2"))) size_t NextInTextAvx2(std::string_view in, size_t i) {
  const size_t n = in.size();
  for (; i + 33 <= n; i += 32) {
    if (const unsigned at = FirstInBlockAvx2(in.data() + i); at < 32) return i + at;
  }
  if (i == n) return n;
  char last[64];
  std::memset(last, ' ', sizeof last);
  std::memcpy(last, in.data() + i, n - i);
  const unsigned at = FirstInBlockAvx2(last);
  return at < n - i ? i + at : n;
}
#endif

// The first byte at or after `i` that text must look at: a '&', a forbidden byte, or a '<' that
// the byte after it does not show to begin an end tag or an element's name (so also "<!" and
// "<?", and a '<' at the end); in.size() when there is none. Guides are mostly such text: 32 or
// 16 bytes at a time where the vector paths are there, then the byte after each '<' among them.
size_t NextInText(std::string_view in, size_t i) {
  const size_t n = in.size();
#if defined(__x86_64__)
  if (byte_search_detail::vector_level >= 2) return NextInTextAvx2(in, i);
#endif
#if defined(__SSE2__)
  if (byte_search_detail::vector_level >= 1) {
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
    const __m128i below_space = _mm_set1_epi8(0x1f), tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; i + 17 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
      __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
      control =
          _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))),
                           control);
      const unsigned specials =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(v, amp))));
      unsigned lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)));
      if ((specials | lts) == 0) continue;
      // A '<' begins a tag but for a few: each is told by the byte after it, before the first
      // other byte of interest.
      const unsigned first_special =
          specials == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(specials));
      for (; lts != 0; lts &= lts - 1) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(lts));
        if (at > first_special) break;
        const unsigned char next = static_cast<unsigned char>(in[i + at + 1]);
        if (next != '/' && !IsNameStart(next)) return i + at;
      }
      if (specials != 0) return i + first_special;
    }
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '&' || IsForbidden(c)) return i;
    if (c == '<') {
      if (i + 1 == n) return i;
      const unsigned char next = static_cast<unsigned char>(in[i + 1]);
      if (next != '/' && !IsNameStart(next)) return i;
    }
  }
  return n;
}

enum class Decision { Yes, No, Wait };

// Whether `in` holds `whole` at `at`; Wait when it holds a beginning of it cut off by its end.
Decision HoldsAt(std::string_view in, size_t at, std::string_view whole, bool final) {
  const std::string_view rest = in.substr(at, whole.size());
  if (rest == whole) return Decision::Yes;
  if (!final && rest.size() < whole.size() && whole.starts_with(rest)) return Decision::Wait;
  return Decision::No;
}

// Whether the '&' at in[at] begins a reference; its length in `length` when it does.
Decision ReferenceAt(std::string_view in, size_t at, bool final, size_t& length) {
  const size_t limit = std::min(in.size(), at + kLongestReference);
  size_t i = at + 1;
  const auto more = [&] { return i < limit; };
  const auto cut_off = [&] {
    return !final && limit == in.size() && in.size() < at + kLongestReference ? Decision::Wait
                                                                              : Decision::No;
  };
  const auto u = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  if (!more()) return cut_off();
  if (in[i] == '#') {
    ++i;
    bool hex = false;
    if (more() && in[i] == 'x') {
      hex = true;
      ++i;
    }
    const size_t digits = i;
    while (more() && (hex ? IsHexDigit(u(i)) : IsDigit(u(i)))) ++i;
    if (!more()) return cut_off();
    if (i == digits || in[i] != ';') return Decision::No;
  } else {
    if (!IsNameStart(u(i))) return Decision::No;
    while (more() && IsNameByte(u(i))) ++i;
    if (!more()) return cut_off();
    if (in[i] != ';') return Decision::No;
  }
  length = i + 1 - at;
  return Decision::Yes;
}

}  // namespace

size_t TextRepair::Step(std::string_view in, bool final, LineWriter* out) {
  const size_t n = in.size();
  size_t run = 0;  // the bytes from here to i go out as they stand
  size_t i = 0;
  const auto put_run = [&] {
    if (out != nullptr && i > run) out->WriteText(in.substr(run, i - run));
  };
  // The byte at i is left out, or written as `with`.
  const auto replace = [&](std::string_view with) {
    if (out == nullptr) {
      dirty_ = true;
      return;
    }
    put_run();
    if (with.empty()) {
      ++counts_.controls;
    } else {
      out->WriteText(with);
      ++counts_.bare;
    }
    run = ++i;
  };
  while (i < n && !dirty_) {
    switch (state_) {
      case State::Text: {
        i = NextInText(in, i);
        if (i == n) break;
        if (in[i] == '&') {
          size_t length = 0;
          const Decision d = ReferenceAt(in, i, final, length);
          if (d == Decision::Wait) goto wait;
          if (d == Decision::Yes) {
            i += length;
          } else {
            replace("&amp;");
          }
          break;
        }
        if (in[i] != '<') {
          replace("");
          break;
        }
        if (i + 1 == n) {
          if (!final) goto wait;
          replace("&lt;");
          break;
        }
        if (in[i + 1] == '!') {
          const Decision comment = HoldsAt(in, i, "<!--", final);
          const Decision cdata = HoldsAt(in, i, "<![CDATA[", final);
          if (comment == Decision::Wait || cdata == Decision::Wait) goto wait;
          if (comment == Decision::Yes) {
            state_ = State::Comment;
            i += 4;
          } else if (cdata == Decision::Yes) {
            state_ = State::CData;
            i += 9;
          } else {  // a declaration
            i += 2;
          }
        } else if (in[i + 1] == '?') {
          state_ = State::Instruction;
          i += 2;
        } else {
          replace("&lt;");
        }
        break;
      }
      case State::Comment:
      case State::CData:
      case State::Instruction: {
        const bool comment = state_ == State::Comment, cdata = state_ == State::CData;
        const Stops& stops = comment ? kCommentStops : cdata ? kCDataStops : kInstructionStops;
        while (i < n && !stops[static_cast<unsigned char>(in[i])]) ++i;
        if (i == n) break;
        if (IsForbidden(static_cast<unsigned char>(in[i]))) {
          replace("");
          break;
        }
        const std::string_view end = comment ? "-->" : cdata ? "]]>" : "?>";
        const Decision d = HoldsAt(in, i, end, final);
        if (d == Decision::Wait) goto wait;
        if (d == Decision::Yes) {
          state_ = State::Text;
          i += end.size();
        } else {
          ++i;
        }
        break;
      }
    }
  }
  put_run();
  return n;
wait:
  put_run();
  return i;
}

void TextRepair::Write(std::string_view bytes, LineWriter& out) {
  if (!pending_.empty()) {
    // The bytes that waited, with enough of the new ones to decide on them.
    const size_t waited = pending_.size();
    const size_t taken = std::min(bytes.size(), kLookAhead);
    std::string chunk = std::move(pending_);
    pending_.clear();
    chunk.append(bytes.substr(0, taken));
    const size_t used = Step(chunk, false, &out);
    if (used < waited) {  // few new bytes: they all wait
      pending_.assign(chunk, used);
      pending_.append(bytes.substr(taken));
      return;
    }
    bytes.remove_prefix(used - waited);
  }
  const size_t used = Step(bytes, false, &out);
  pending_.assign(bytes.substr(used));
}

bool TextRepair::TakeClean(std::string_view bytes) {
  if (!pending_.empty()) return false;
  const State before = state_;
  dirty_ = false;
  const size_t used = Step(bytes, false, nullptr);
  const bool clean = !dirty_ && used == bytes.size();
  dirty_ = false;
  if (!clean) state_ = before;
  return clean;
}

void TextRepair::Finish(LineWriter& out) {
  const std::string waited = std::move(pending_);
  pending_.clear();
  Step(waited, true, &out);
}
