#include "xmltv/text_repair.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "streams/byte_search.hpp"
#include "xmltv/html_entities.hpp"

namespace {

// A reference is "&name;", "&#N;" or "&#xH;", at most this long: a longer one is no reference a
// guide writes, and a decision never waits for more than this.
constexpr size_t kLongestReference = 40;
// What Write takes of new bytes to decide on the ones that waited.
constexpr size_t kLookAhead = 2 * kLongestReference;
// An entity's declaration is read this far, its value with it.
constexpr size_t kLongestDeclaration = 4096;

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
// The same, for UTF-8 text, where every byte past ASCII is looked at too.
constexpr Stops BeyondAscii(Stops stops) {
  for (unsigned c = 0x80; c < 0x100; ++c) stops[c] = true;
  return stops;
}
constexpr Stops kCommentStopsUtf8 = BeyondAscii(kCommentStops);
constexpr Stops kCDataStopsUtf8 = BeyondAscii(kCDataStops);
constexpr Stops kInstructionStopsUtf8 = BeyondAscii(kInstructionStops);

// Whether the '<' at p[0] must be looked at outside an element of text alone: no end tag, and no
// start tag whose name cannot begin one of those elements' names (by its first three bytes, which
// the caller has: a channel, a programme, credits, an icon go by).
inline bool LooksAt(const char* p) {
  if (p[1] == '/') return false;
  const unsigned char c = static_cast<unsigned char>(p[1]);
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return true;
  static constexpr char kStarts[][4] = {"url", "des", "dat", "dis", "tit", "val", "ima", "len",
                                        "lan", "las", "col", "cat", "cou", "asp", "ste", "sub",
                                        "rev", "key", "pre", "qua", "ori", "epi"};
  for (const char* start : kStarts) {
    if (p[1] == start[0] && p[2] == start[1] && p[3] == start[2]) return true;
  }
  return false;
}

// NextInText a byte at a time; a '<' fewer than three bytes before the end stops it.
size_t NextInTextByBytes(std::string_view in, size_t i, bool end_tags, bool utf8) {
  const size_t n = in.size();
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '&' || c == ']' || IsForbidden(c) || (utf8 && c >= 0x80)) return i;
    if (c == '<' && (end_tags || i + 3 >= n || LooksAt(in.data() + i))) return i;
  }
  return n;
}

#if defined(__x86_64__)
// The first of 32 bytes at `p` that text must look at (see NextInText), or 32; p[32] is read too,
// for the byte after a '<' at the end.
__attribute__((target("avx2"))) unsigned FirstInBlockAvx2(const char* p, bool end_tags, bool utf8) {
  const __m256i lt = _mm256_set1_epi8('<'), amp = _mm256_set1_epi8('&');
  const __m256i bracket = _mm256_set1_epi8(']');
  const __m256i below_space = _mm256_set1_epi8(0x1f), tab = _mm256_set1_epi8('\t');
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, below_space), v);
  control = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, tab),
                      _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))),
      control);
  const uint32_t specials =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
          control, _mm256_or_si256(_mm256_cmpeq_epi8(v, amp), _mm256_cmpeq_epi8(v, bracket))))) |
      (utf8 ? static_cast<uint32_t>(_mm256_movemask_epi8(v)) : 0u);
  uint32_t lts = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lt)));
  if ((specials | lts) == 0) return 32;
  const unsigned first_special =
      specials == 0 ? 32u : static_cast<unsigned>(__builtin_ctz(specials));
  for (; lts != 0; lts &= lts - 1) {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(lts));
    if (at > first_special) break;
    if (end_tags || LooksAt(p + at)) return at;
  }
  return first_special;
}

// NextInText 32 bytes at a time, the last bytes a byte at a time (a name after a '<' there may
// go on past them).
__attribute__((target("avx2"))) size_t NextInTextAvx2(std::string_view in, size_t i, bool end_tags,
                                                      bool utf8) {
  const size_t n = in.size();
  for (; i + 35 <= n; i += 32) {
    if (const unsigned at = FirstInBlockAvx2(in.data() + i, end_tags, utf8); at < 32) {
      return i + at;
    }
  }
  return NextInTextByBytes(in, i, end_tags, utf8);
}
#endif

// The first byte at or after `i` that text must look at: a '<' (but, without `end_tags`, one of
// an end tag), a '&', a ']', a forbidden byte or, with `utf8`, a byte past ASCII; in.size()
// when there is none. Guides are mostly
// such text: 32 or 16 bytes at a time where the vector paths are there.
size_t NextInText(std::string_view in, size_t i, bool end_tags, bool utf8) {
  const size_t n = in.size();
#if defined(__x86_64__)
  if (byte_search_detail::vector_level >= 2) return NextInTextAvx2(in, i, end_tags, utf8);
#endif
#if defined(__SSE2__)
  if (byte_search_detail::vector_level >= 1) {
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i below_space = _mm_set1_epi8(0x1f), tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; i + 19 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
      __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
      control =
          _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))),
                           control);
      const unsigned specials = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, bracket)))));
      unsigned lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)));
      if ((specials | lts) == 0) continue;
      const unsigned first_special =
          specials == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(specials));
      for (; lts != 0; lts &= lts - 1) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(lts));
        if (at > first_special) break;
        if (end_tags || LooksAt(in.data() + i + at)) return i + at;
      }
      if (specials != 0) return i + first_special;
    }
  }
#endif
  return NextInTextByBytes(in, i, end_tags, utf8);
}

// The elements XMLTV gives text alone (#PCDATA), of which nothing is a tag but the end tag: the
// name as the table holds it (which outlives any text), or empty for another. By length first:
// the pass asks this of every start tag.
std::string_view IsTextOnly(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "url",       "desc",        "date",        "title",        "value",        "image",
      "length",    "colour",      "aspect",      "stereo",       "review",       "keyword",
      "country",   "present",     "quality",     "category",     "language",     "premiere",
      "sub-title", "episode-num", "last-chance", "display-name", "orig-language"};
  if (name.size() < 3 || name.size() > 13) return {};
  for (const std::string_view text_only : kNames) {
    if (text_only.size() == name.size() && text_only == name) return text_only;
  }
  return {};
}

// The declarations a DOCTYPE holds.
bool IsDeclaration(std::string_view rest) {
  for (const std::string_view word :
       {"<!DOCTYPE", "<!ENTITY", "<!ELEMENT", "<!ATTLIST", "<!NOTATION"}) {
    if (rest.starts_with(word)) return true;
  }
  return false;
}

// Whether XML allows the character `code`.
bool IsXmlCharacter(unsigned long code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The code of the character reference `ref` ("&#N;" or "&#xH;"); past 0x10FFFF for one too large.
unsigned long CharacterCode(std::string_view ref) {
  const bool hex = ref[2] == 'x';
  unsigned long code = 0;
  for (size_t k = hex ? 3 : 2; k + 1 < ref.size(); ++k) {
    const char c = ref[k];
    const unsigned digit =
        c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    code = code * (hex ? 16 : 10) + digit;
    if (code > 0x10FFFF) return 0x110000;
  }
  return code;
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

bool IsXmlSpaceByte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the start tag whose name ends at in[from] ends, over quoted values: past its '>', and
// whether it is an empty element's ("/>"). No when none comes in a tag's reach, or a '<' comes
// first; Wait when the text ends before.
struct TagEnd {
  Decision decision = Decision::No;
  size_t at = 0;
  bool empty = false;
};
TagEnd StartTagEnd(std::string_view in, size_t from, bool final) {
  constexpr size_t kReach = 1024;  // the start tag of an element of text alone is short
  const size_t limit = std::min(in.size(), from + kReach);
  TagEnd end;
  char quote = 0;
  for (size_t k = from; k < limit; ++k) {
    const char c = in[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      return end;
    } else if (c == '>') {
      end.decision = Decision::Yes;
      end.at = k + 1;
      end.empty = k > from && in[k - 1] == '/';
      return end;
    }
  }
  if (!final && limit == in.size() && limit < from + kReach) end.decision = Decision::Wait;
  return end;
}

// Whether the "</" at in[at] begins the end tag of an element that holds elements of text alone
// (the root, a channel, a programme, and those of a programme's that do): one of those, met in an
// element of text alone, ends it too, for its own end tag went missing.
Decision HolderEndAt(std::string_view in, size_t at, bool final) {
  for (const std::string_view name :
       {"programme", "channel", "tv", "rating", "star-rating", "video", "audio", "subtitles"}) {
    const Decision d = HoldsAt(in, at + 2, name, final);
    if (d != Decision::Yes) {
      if (d == Decision::Wait) return d;
      continue;
    }
    const size_t end = at + 2 + name.size();
    if (end == in.size()) return final ? Decision::No : Decision::Wait;
    if (IsXmlSpaceByte(static_cast<unsigned char>(in[end])) || in[end] == '>') return d;
  }
  return Decision::No;
}

// Whether the comment or CDATA section that may begin at in[at], in the element of text alone
// `element`, ends before the element's end tag does (and, a comment, holds no "--"): Wait while
// the text may yet tell, within a reach.
Decision WholeInElement(std::string_view in, size_t at, std::string_view element, bool final) {
  constexpr size_t kReach = 4096;
  const std::string_view rest = in.substr(at, kReach);
  const bool comment = rest.starts_with("<!--");
  if (!comment && !rest.starts_with("<![CDATA[")) {
    // Neither, or one cut off: the text goes on to tell.
    const bool could = std::string_view("<!--").starts_with(rest.substr(0, 4)) ||
                       std::string_view("<![CDATA[").starts_with(rest.substr(0, 9));
    return could && !final && rest.size() < 9 ? Decision::Wait : Decision::No;
  }
  const size_t open = comment ? 4 : 9;
  const size_t close = rest.find(comment ? "-->" : "]]>", open);
  size_t end_tag = rest.find("</", open);
  while (end_tag != std::string_view::npos && rest.substr(end_tag + 2, element.size()) != element) {
    end_tag = rest.find("</", end_tag + 2);
  }
  if (close != std::string_view::npos && (end_tag == std::string_view::npos || close < end_tag)) {
    const std::string_view inside = rest.substr(open, close - open);
    if (comment && (inside.find("--") != std::string_view::npos || inside.ends_with("-"))) {
      return Decision::No;
    }
    return Decision::Yes;
  }
  if (end_tag != std::string_view::npos) return Decision::No;
  // The text ends first: cut short there, it is left out whole, whatever it is.
  if (final && rest.size() < kReach) return Decision::Yes;
  return !final && rest.size() < kReach ? Decision::Wait : Decision::No;
}

// What an entity declaration at the start of `rest` ("<!ENTITY name 'value'>") declares: its
// name (empty for a parameter entity, or one cut off) and its value when it has one written out
// (not an external one's).
struct Declared {
  std::string_view name, value;
  bool has_value = false;
  bool cut_off = false;  // the text ends before its value does
};
Declared DeclaredEntity(std::string_view rest) {
  Declared declared;
  size_t k = 8;  // past "<!ENTITY"
  while (k < rest.size() && IsXmlSpaceByte(static_cast<unsigned char>(rest[k]))) ++k;
  const size_t begin = k;
  while (k < rest.size() && IsNameByte(static_cast<unsigned char>(rest[k]))) ++k;
  if (k == rest.size() || k == begin || !IsNameStart(static_cast<unsigned char>(rest[begin]))) {
    declared.cut_off = k == rest.size();
    return declared;
  }
  declared.name = rest.substr(begin, k - begin);
  while (k < rest.size() && IsXmlSpaceByte(static_cast<unsigned char>(rest[k]))) ++k;
  if (k < rest.size() && (rest[k] == '"' || rest[k] == '\'')) {
    const size_t close = rest.find(rest[k], k + 1);
    if (close == std::string_view::npos) {
      declared.cut_off = true;
      return declared;
    }
    declared.value = rest.substr(k + 1, close - k - 1);
    declared.has_value = true;
  }
  declared.cut_off = k == rest.size();
  return declared;
}

// The UTF-8 character at in[at], a byte past ASCII: its length, 0 for bytes that are none (too
// short, overlong, past U+10FFFF), and whether XML forbids it (U+FFFE, U+FFFF, a surrogate's).
// Wait when the text ends inside it.
struct Utf8Character {
  Decision decision = Decision::No;
  size_t length = 0;
  bool forbidden = false;
};
Utf8Character Utf8At(std::string_view in, size_t at, bool final) {
  Utf8Character c;
  const auto u = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char lead = u(at);
  size_t length = 0;
  unsigned long code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return c;  // a byte that begins none
  }
  for (size_t k = 1; k < length; ++k) {
    if (at + k == in.size()) {
      if (!final) c.decision = Decision::Wait;
      return c;
    }
    if ((u(at + k) & 0xC0) != 0x80) return c;
    code = (code << 6) | (u(at + k) & 0x3F);
  }
  const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF) return c;
  c.decision = Decision::Yes;
  c.length = length;
  // A surrogate's form is no character XML knows, as U+FFFE and U+FFFF are none.
  c.forbidden = code == 0xFFFE || code == 0xFFFF || (code >= 0xD800 && code <= 0xDFFF);
  return c;
}

}  // namespace

size_t TextRepair::Step(std::string_view in, bool final, LineWriter* out) {
  const size_t n = in.size();
  size_t run = 0;  // the bytes from here to i go out as they stand
  size_t i = 0;
  const auto put_run = [&] {
    if (out != nullptr && i > run) out->WriteText(in.substr(run, i - run));
  };
  // The `count` bytes at i are left out, or written as `with`.
  const auto replace = [&](std::string_view with, size_t count = 1) {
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
    i += count;
    run = i;
  };
  const auto u = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  // Characters past ASCII, from i, in UTF-8 text: a whole one goes as it stands, one XML
  // forbids is left out, bytes that are none become U+FFFD. False when the text ends in one.
  const auto utf8_step = [&] {
    while (i < n && u(i) >= 0x80 && !dirty_) {
      const Utf8Character c = Utf8At(in, i, final);
      if (c.decision == Decision::Wait) return false;
      if (c.decision == Decision::No) {
        replace("\xef\xbf\xbd");
      } else if (c.forbidden) {
        replace("", c.length);
      } else {
        i += c.length;
      }
    }
    return true;
  };
  while (i < n && !dirty_) {
    switch (state_) {
      case State::Text: {
        i = NextInText(in, i, !element_.empty(), utf8_);
        if (i == n) break;
        if (u(i) >= 0x80) {
          if (!utf8_step()) goto wait;
          break;
        }
        if (in[i] == '&') {
          size_t length = 0;
          const Decision d = ReferenceAt(in, i, final, length);
          if (d == Decision::Wait) goto wait;
          if (d == Decision::No) {
            replace("&amp;");
            break;
          }
          const std::string_view ref = in.substr(i, length);
          if (ref[1] == '#') {
            // A character XML forbids is left out, as the byte would be.
            if (IsXmlCharacter(CharacterCode(ref))) {
              i += length;
            } else {
              replace("", length);
            }
            break;
          }
          const std::string_view name = ref.substr(1, length - 2);
          const auto declared =
              std::find_if(declared_.begin(), declared_.end(),
                           [&](const Entity& entity) { return entity.name == name; });
          if (declared != declared_.end()) {
            // Written out where the guide's DOCTYPE does not go with it (a merge's later guide).
            if (write_out_declared_ && declared->has_value) {
              replace(declared->value, length);
            } else {
              i += length;
            }
          } else if (name == "amp" || name == "lt" || name == "gt" || name == "quot" ||
                     name == "apos") {
            i += length;
          } else if (const long code = HtmlCharacter(name); code >= 0) {
            replace("&#" + std::to_string(code) + ";", length);
          } else {
            replace("&amp;");
          }
          break;
        }
        if (in[i] == ']') {
          const Decision d = HoldsAt(in, i, "]]>", final);
          if (d == Decision::Wait) goto wait;
          if (d == Decision::Yes) {
            replace("]]&gt;", 3);
          } else {
            ++i;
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
        const std::string_view rest = in.substr(i);
        if (!element_.empty() && u(i + 1) == '!') {
          // A comment or CDATA section in an element of text alone stays when it ends, whole,
          // before the element does; else its '<' is text.
          const Decision d = WholeInElement(in, i, element_, final);
          if (d == Decision::Wait) goto wait;
          if (d == Decision::No) {
            replace("&lt;");
            break;
          }
        }
        if (!element_.empty() && u(i + 1) != '!') {
          // In an element of text alone, only its own end tag is a tag (and comments and CDATA
          // sections, which text may hold, are what they are).
          const size_t name_end = i + 2 + element_.size();
          Decision d = HoldsAt(in, i, "</", final);
          if (d == Decision::Yes) d = HoldsAt(in, i + 2, element_, final);
          if (d == Decision::Wait || (d == Decision::Yes && name_end == n && !final)) goto wait;
          if (d == Decision::Yes &&
              (name_end == n || IsXmlSpaceByte(u(name_end)) || in[name_end] == '>')) {
            element_ = {};
            i = name_end;
            break;
          }
          // The element holding it ends: so does it, with its end tag, and the holder's stays.
          const Decision holder = HolderEndAt(in, i, final);
          if (holder == Decision::Wait) goto wait;
          if (holder == Decision::Yes) {
            replace("</" + std::string(element_) + ">", 0);
            element_ = {};
          } else {
            replace("&lt;");
          }
          break;
        }
        const unsigned char next = u(i + 1);
        if (next == '/') {
          i += 2;
          break;
        }
        if (IsNameStart(next)) {
          size_t name_end = i + 1;
          while (name_end < n && IsNameByte(u(name_end))) ++name_end;
          if (name_end == n && !final) goto wait;
          const std::string_view name = in.substr(i + 1, name_end - i - 1);
          if (const std::string_view text_only = IsTextOnly(name); !text_only.empty()) {
            const TagEnd end = StartTagEnd(in, name_end, final);
            if (end.decision == Decision::Wait) goto wait;
            // Its attributes are repaired as text is (their '&', their bytes).
            if (end.decision == Decision::Yes && !end.empty) element_ = text_only;
          }
          i = name_end;
          break;
        }
        if (next == '!') {
          const Decision comment = HoldsAt(in, i, "<!--", final);
          const Decision cdata = HoldsAt(in, i, "<![CDATA[", final);
          if (comment == Decision::Wait || cdata == Decision::Wait) goto wait;
          if (comment == Decision::Yes) {
            state_ = State::Comment;
            i += 4;
          } else if (cdata == Decision::Yes) {
            state_ = State::CData;
            i += 9;
          } else if (rest.size() < 11 && !final) {
            goto wait;
          } else if (element_.empty() && IsDeclaration(rest)) {
            if (rest.starts_with("<!ENTITY")) {
              const Declared entity = DeclaredEntity(rest.substr(0, kLongestDeclaration));
              if (entity.cut_off && !final && rest.size() < kLongestDeclaration) goto wait;
              if (!entity.name.empty()) {
                declared_.push_back(
                    {std::string(entity.name), std::string(entity.value), entity.has_value});
              }
            }
            i += 2;
          } else {
            replace("&lt;");
          }
          break;
        }
        if (next == '?') {
          // An instruction begins with its target's name.
          if (i + 2 == n && !final) goto wait;
          if (i + 2 < n && IsNameStart(u(i + 2))) {
            state_ = State::Instruction;
            i += 2;
          } else {
            replace("&lt;");
          }
          break;
        }
        replace("&lt;");
        break;
      }
      case State::Comment:
      case State::CData:
      case State::Instruction: {
        const bool comment = state_ == State::Comment, cdata = state_ == State::CData;
        const Stops& stops = utf8_ ? (comment ? kCommentStopsUtf8
                                      : cdata ? kCDataStopsUtf8
                                              : kInstructionStopsUtf8)
                                   : (comment ? kCommentStops
                                      : cdata ? kCDataStops
                                              : kInstructionStops);
        while (i < n && !stops[static_cast<unsigned char>(in[i])]) ++i;
        if (i == n) break;
        if (u(i) >= 0x80) {
          if (!utf8_step()) goto wait;
          break;
        }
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
  const std::string_view element_before = element_;
  const size_t declared_before = declared_.size();
  dirty_ = false;
  const size_t used = Step(bytes, false, nullptr);
  const bool clean = !dirty_ && used == bytes.size();
  dirty_ = false;
  if (!clean) {
    state_ = before;
    element_ = element_before;
    declared_.resize(declared_before);
  }
  return clean;
}

void TextRepair::Finish(LineWriter& out) {
  const std::string waited = std::move(pending_);
  pending_.clear();
  Step(waited, true, &out);
}
