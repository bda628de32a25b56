#include "xmltv/whole_children.hpp"

#include "xmltv/xml_tag.hpp"

namespace {

// Past the blanks after `at` and the line end after them, when they end its line; else `at`.
size_t PastLineEnd(std::string_view text, size_t at) {
  size_t p = at;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p < text.size() && text[p] == '\r') ++p;
  if (p < text.size() && text[p] == '\n') return p + 1;
  return at;
}

// Whether `c`, after a '<', begins a tag, a comment or an instruction.
bool BeginsTag(char c) {
  return c == '!' || c == '?' || c == '/' || c == '_' || c == ':' || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

WholeEnd WholeChildrenEnd(std::string_view stretch) {
  WholeEnd end;
  int depth = 0;
  Tag tag;
  for (size_t at = stretch.find('<'); at != std::string_view::npos; at = stretch.find('<', at)) {
    if (ParseTag(stretch, at, true, tag) != TagParse::Tag) {
      // A tag, comment or instruction cut off: nothing after it is whole. (A '<' of text is
      // followed by none of these; repaired text has no such '<' at all.)
      if (at + 1 < stretch.size() && BeginsTag(stretch[at + 1])) return end;
      ++at;
      continue;
    }
    at = tag.end;
    switch (tag.kind) {
      case Tag::Start:
        ++depth;
        break;
      case Tag::End:
        if (depth == 0) {
          // The root's end tag; any other at its level is damage, and nothing after it whole.
          if (tag.name == "tv") {
            end.keep = PastLineEnd(stretch, tag.end);
            end.root_closed = true;
          }
          return end;
        }
        if (--depth == 0) end.keep = PastLineEnd(stretch, tag.end);
        break;
      case Tag::Empty:
      case Tag::Other:
        if (depth == 0) end.keep = PastLineEnd(stretch, tag.end);
        break;
    }
  }
  return end;
}
