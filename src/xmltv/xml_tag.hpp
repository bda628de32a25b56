// Tags as XML reads them, for the passes that walk a guide's elements: a name, then attributes
// with white space around their names and '=' and either quote, or a comment, CDATA section,
// declaration or processing instruction, which the passes step over whole. Pure functions over
// bytes; the caller holds the text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "streams/byte_search.hpp"

struct Tag {
  enum Kind { Start, Empty, End, Other } kind = Other;  // Empty: <name .../>; Other: <!..> <?..>
  std::string_view name;                                // empty for Other
  size_t end = 0;                                       // just past its '>'
  struct Attribute {
    std::string_view name;
    size_t begin, end;  // the value, between the quotes, as offsets in the text
    char quote;
  };
  std::vector<Attribute> attributes;

  const Attribute* Find(std::string_view wanted) const {
    for (const Attribute& a : attributes) {
      // A loop, not a call to memcmp: the names are a few bytes.
      if (a.name.size() == wanted.size() &&
          byte_search_detail::SameBytes(a.name.data(), wanted.data(), wanted.size())) {
        return &a;
      }
    }
    return nullptr;
  }
};

enum class TagParse { Tag, NotATag, Incomplete };

// A "tag" longer than this is taken for text: no real tag is, and a stray '<' must not make a
// pass hold the rest of a guide.
constexpr size_t kLongestTag = 1 << 20;
// An element longer than this has lost its end tag (a damaged guide): the passes let go of it
// there, so that a missing end tag costs at most this much memory, not the rest of the guide.
constexpr size_t kLongestElement = size_t{16} << 20;

// Reads the tag whose '<' is text[at]. Incomplete: the text ends before the tag does and more
// may come (never when `at_end`, nor past kLongestTag); NotATag: the '<' is text.
TagParse ParseTag(std::string_view text, size_t at, bool at_end, Tag& tag);

inline bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
