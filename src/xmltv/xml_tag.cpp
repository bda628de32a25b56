#include "xmltv/xml_tag.hpp"

#include <array>

#include "streams/byte_search.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The bytes that end a name, by table: names are scanned a byte at a time.
constexpr auto kNameEnds = [] {
  std::array<bool, 256> ends{};
  for (unsigned char c : {' ', '\t', '\r', '\n', '>', '/', '='}) ends[c] = true;
  return ends;
}();

bool IsNameEnd(char c) {
  return kNameEnds[static_cast<unsigned char>(c)];
}

// The first byte at or after `p` that ends a name, or the end of the text. Every byte that can end
// a name lies below '?', where a name's letters never do: 16 bytes at a time, only those are
// looked up, and the loop's end is not a branch mispredicted once per name.
size_t NameEnd(std::string_view text, size_t p) {
#if defined(__SSE2__)
  if (byte_search_detail::vector_level >= 1) {
    const __m128i highest = _mm_set1_epi8('>');
    for (; p + 16 <= text.size(); p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p));
      unsigned low = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, highest), highest)));
      for (; low != 0; low &= low - 1) {
        const size_t at = p + static_cast<size_t>(__builtin_ctz(low));
        if (IsNameEnd(text[at])) return at;
      }
    }
  }
#endif
  while (p < text.size() && !IsNameEnd(text[p])) ++p;
  return p;
}

}  // namespace

TagParse ParseTag(std::string_view text, size_t at, bool at_end, Tag& tag) {
  const size_t room = text.size() - at;
  // Past the end of what is here: wait for more, unless there is no more or it is too long.
  const TagParse incomplete =
      at_end || room > kLongestTag ? TagParse::NotATag : TagParse::Incomplete;
  auto until = [&](std::string_view closer, size_t from) -> TagParse {
    const size_t found = text.find(closer, from);
    if (found == npos) return incomplete;
    tag.kind = Tag::Other;
    tag.end = found + closer.size();
    return TagParse::Tag;
  };
  tag.attributes.clear();
  tag.name = std::string_view();  // comments and their kin have none
  size_t p = at + 1;
  if (p >= text.size()) return incomplete;
  const char first = text[p];
  if (first == '!') {
    if (text.size() < at + 9) {
      // Too short to tell a comment or CDATA from a declaration yet.
      if (!at_end) return TagParse::Incomplete;
    }
    if (text.substr(at, 4) == "<!--") return until("-->", at + 4);
    if (text.substr(at, 9) == "<![CDATA[") return until("]]>", at + 9);
    // A declaration: to its '>', past quoted strings and an internal subset in brackets.
    int depth = 0;
    for (size_t i = p + 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"' || c == '\'') {
        const size_t close = text.find(c, i + 1);
        if (close == npos) return incomplete;
        i = close;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        tag.kind = Tag::Other;
        tag.end = i + 1;
        return TagParse::Tag;
      }
    }
    return incomplete;
  }
  if (first == '?') return until("?>", p + 1);
  const bool end_tag = first == '/';
  if (end_tag) ++p;
  if (p >= text.size()) return incomplete;
  if (!IsNameStart(text[p])) return TagParse::NotATag;
  const size_t name_begin = p;
  // A guide's commonest names are told by one compare each; other names are scanned.
  const std::string_view rest = text.substr(p);
  if (rest.size() > 9 && rest.substr(0, 9) == "programme" && IsNameEnd(rest[9])) {
    p += 9;
  } else if (rest.size() > 7 && rest.substr(0, 7) == "channel" && IsNameEnd(rest[7])) {
    p += 7;
  } else {
    p = NameEnd(text, p);
  }
  if (p >= text.size()) return incomplete;
  tag.name = text.substr(name_begin, p - name_begin);
  if (end_tag) {
    while (p < text.size() && IsXmlSpace(text[p])) ++p;
    if (p >= text.size()) return incomplete;
    if (text[p] != '>') return TagParse::NotATag;
    tag.kind = Tag::End;
    tag.end = p + 1;
    return TagParse::Tag;
  }
  // Attributes: NAME, white space, '=', white space, a quoted value.
  for (;;) {
    while (p < text.size() && IsXmlSpace(text[p])) ++p;
    if (p >= text.size()) return incomplete;
    if (text[p] == '>') {
      tag.kind = Tag::Start;
      tag.end = p + 1;
      return TagParse::Tag;
    }
    if (text[p] == '/') {
      if (p + 1 >= text.size()) return incomplete;
      if (text[p + 1] != '>') return TagParse::NotATag;
      tag.kind = Tag::Empty;
      tag.end = p + 2;
      return TagParse::Tag;
    }
    const size_t attribute = p;
    p = NameEnd(text, p);
    const size_t attribute_end = p;
    if (attribute_end == attribute) return TagParse::NotATag;
    while (p < text.size() && IsXmlSpace(text[p])) ++p;
    if (p >= text.size()) return incomplete;
    if (text[p] != '=') return TagParse::NotATag;
    ++p;
    while (p < text.size() && IsXmlSpace(text[p])) ++p;
    if (p >= text.size()) return incomplete;
    const char quote = text[p];
    if (quote != '"' && quote != '\'') return TagParse::NotATag;
    const size_t close = FindByte(text, p + 1, quote);
    if (close == npos) return incomplete;
    tag.attributes.push_back(
        {text.substr(attribute, attribute_end - attribute), p + 1, close, quote});
    p = close + 1;
    if (p < text.size() && !IsXmlSpace(text[p]) && text[p] != '>' && text[p] != '/') {
      return TagParse::NotATag;
    }
  }
}
