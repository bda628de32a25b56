#include "xmltv/child_drop.hpp"

#include <algorithm>

#include "streams/byte_search.hpp"
#include "xmltv/xml_tag.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool Named(std::string_view name, std::span<const std::string> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

size_t DropChildren(std::string_view element, std::span<const std::string> names,
                    std::string& out) {
  size_t dropped = 0;
  size_t copied = 0;  // the bytes before this are in `out` or left out
  int depth = 0;
  size_t child_begin = npos;  // the child being left out, while it is open
  int child_depth = 0;
  Tag tag;
  // Leaves out [begin, end), and its line when it held nothing else.
  const auto drop = [&](size_t begin, size_t end) {
    size_t line = begin;
    while (line > copied && IsBlank(element[line - 1])) --line;
    size_t after = end;
    while (after < element.size() && IsBlank(element[after])) ++after;
    if (line > 0 && element[line - 1] == '\n' && element.substr(after, 2) == "\r\n") {
      begin = line;
      end = after + 2;
    }
    out.append(element.substr(copied, begin - copied));
    copied = end;
    ++dropped;
  };
  for (size_t at = FindByte(element, 0, '<'); at != npos; at = FindByte(element, at, '<')) {
    if (ParseTag(element, at, true, tag) != TagParse::Tag) {
      ++at;
      continue;
    }
    const size_t begin = at;
    at = tag.end;
    switch (tag.kind) {
      case Tag::Other:
        break;
      case Tag::Empty:
        if (depth == 1 && child_begin == npos && Named(tag.name, names)) drop(begin, tag.end);
        break;
      case Tag::Start:
        ++depth;
        if (depth == 2 && child_begin == npos && Named(tag.name, names)) {
          child_begin = begin;
          child_depth = depth;
        }
        break;
      case Tag::End:
        if (depth == child_depth && child_begin != npos) {
          drop(child_begin, tag.end);
          child_begin = npos;
        }
        --depth;
        break;
    }
  }
  // A child whose end tag never came is kept: what follows it is not known to be its own.
  out.append(element.substr(copied));
  return dropped;
}
