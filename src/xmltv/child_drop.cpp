#include "xmltv/child_drop.hpp"

#include <algorithm>

#include "streams/byte_search.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool Named(std::string_view name, std::span<const std::string> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A tag as far as this needs it: its kind, its name and where it ends (npos: past the text).
struct TagSpan {
  enum Kind { Start, Empty, End, Other } kind = Other;
  std::string_view name;
  size_t end = npos;
};

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool EndsTagName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// The tag whose '<' is text[at]: a comment, CDATA section, declaration or instruction is Other;
// a '<' that begins no tag is Other and ends after itself. The name is read `with_name` alone.
TagSpan TagAt(std::string_view text, size_t at, bool with_name) {
  TagSpan tag;
  const std::string_view rest = text.substr(at);
  const auto past = [&](std::string_view close, size_t from) {
    const size_t found = Find(text, close, at + from);
    return found == npos ? npos : found + close.size();
  };
  if (rest.starts_with("<!--")) {
    tag.end = past("-->", 4);
    return tag;
  }
  if (rest.starts_with("<![CDATA[")) {
    tag.end = past("]]>", 9);
    return tag;
  }
  if (rest.starts_with("<?")) {
    tag.end = past("?>", 2);
    return tag;
  }
  size_t i = at + 1;
  if (i < text.size() && text[i] == '/') {
    tag.kind = TagSpan::End;
    ++i;
  } else if (i < text.size() && text[i] == '!') {
    tag.kind = TagSpan::Other;
  } else {
    tag.kind = TagSpan::Start;
  }
  if (tag.kind != TagSpan::Other && (i == text.size() || !IsNameStart(text[i]))) {
    tag.kind = TagSpan::Other;  // text, not a tag
    tag.end = at + 1;
    return tag;
  }
  if (with_name) {
    const size_t name = i;
    while (i < text.size() && !EndsTagName(text[i])) ++i;
    tag.name = text.substr(name, i - name);
  }
  // To its '>', over quoted values, which may hold one: from quote to quote by the vector search,
  // as a programme's start tag is mostly values.
  size_t gt = FindByte(text, i, '>');
  for (size_t k = i; gt != npos;) {
    const std::string_view head = text.substr(0, gt);
    size_t quote = FindByte(head, k, '"');
    if (const size_t apostrophe = FindByte(head.substr(0, quote == npos ? gt : quote), k, '\'');
        apostrophe != npos) {
      quote = apostrophe;
    }
    if (quote == npos) {
      if (tag.kind == TagSpan::Start && text[gt - 1] == '/') tag.kind = TagSpan::Empty;
      tag.end = gt + 1;
      return tag;
    }
    const size_t close = FindByte(text, quote + 1, text[quote]);
    if (close == npos) return tag;
    k = close + 1;
    if (close > gt) gt = FindByte(text, k, '>');
  }
  return tag;
}

}  // namespace

size_t DropChildren(std::string_view element, std::span<const std::string> names,
                    std::string& out) {
  return DropChildren(element, names, [&out](std::string_view kept) { out.append(kept); });
}

size_t DropChildren(std::string_view element, std::span<const std::string> names,
                    const std::function<void(std::string_view)>& keep) {
  // Where the last tag of one of the names may begin: past it, nothing is left out. Most elements
  // hold none of them, and go as they are.
  size_t last = npos;
  for (const std::string& name : names) {
    char needle[64];
    if (name.size() + 1 > sizeof needle) continue;  // no element has such a name
    needle[0] = '<';
    name.copy(needle + 1, name.size());
    const std::string_view tag(needle, name.size() + 1);
    for (size_t at = Find(element, tag); at != npos; at = Find(element, tag, at + 1)) {
      if (last == npos || at + 1 > last) last = at + 1;
    }
  }
  if (last == npos) {
    keep(element);
    return 0;
  }
  size_t dropped = 0;
  size_t copied = 0;  // the bytes before this are in `out` or left out
  int depth = 0;
  size_t child_begin = npos;  // the child being left out, while it is open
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
    keep(element.substr(copied, begin - copied));
    copied = end;
    ++dropped;
  };
  // Tags are told apart by the byte after their '<' and read only as far as their end: only the
  // names of the element's children matter.
  for (size_t at = FindByte(element, 0, '<'); at != npos; at = FindByte(element, at, '<')) {
    if (at >= last && child_begin == npos) break;
    // Only a child's name matters.
    const TagSpan tag = TagAt(element, at, depth == 1 && child_begin == npos);
    if (tag.end == npos) break;  // cut off: what is left stays
    const size_t begin = at;
    at = tag.end;
    switch (tag.kind) {
      case TagSpan::Other:
        break;
      case TagSpan::Empty:
        if (depth == 1 && child_begin == npos && Named(tag.name, names)) drop(begin, tag.end);
        break;
      case TagSpan::Start:
        ++depth;
        if (depth == 2 && child_begin == npos && Named(tag.name, names)) child_begin = begin;
        break;
      case TagSpan::End:
        if (depth == 2 && child_begin != npos) {
          drop(child_begin, tag.end);
          child_begin = npos;
        }
        --depth;
        break;
    }
  }
  // A child whose end tag never came is kept: what follows it is not known to be its own.
  keep(element.substr(copied));
  return dropped;
}

void ChildDropStream::Write(std::string_view bytes, const Keep& keep) {
  pending_.append(bytes);
  const std::string_view text = pending_;
  size_t emitted = 0;  // the bytes before this are kept (handed on) or left out
  size_t pos = 0;
  // Where the blanks before `at` begin, when only blanks stand before it on its line; else at.
  const auto line_of = [&](size_t at) {
    size_t line = at;
    while (line > emitted && IsBlank(text[line - 1])) --line;
    const bool starts = line == 0 ? line_start_ : text[line - 1] == '\n';
    return starts ? line : at;
  };
  const auto hand_on = [&](size_t to) {
    if (to > emitted) keep(text.substr(emitted, to - emitted));
    emitted = std::max(emitted, to);
  };
  // A child left out from `at`: the blanks before it on its line wait for the rest of its line.
  const auto begin_drop = [&](size_t at) {
    const size_t line = line_of(at);
    own_line_ = line != at || (at == 0 ? line_start_ : text[at - 1] == '\n');
    hand_on(own_line_ ? line : at);
    lead_.assign(text.substr(emitted, at - emitted));
    emitted = at;
  };
  for (;;) {
    if (after_drop_) {
      size_t p = pos;
      while (p < text.size() && IsBlank(text[p])) ++p;
      if (p + 1 >= text.size()) break;  // the rest of its line is not all here yet
      if (own_line_ && text.substr(p, 2) == "\r\n") {
        emitted = pos = p + 2;  // the line goes with it
      } else {
        keep(lead_);
      }
      lead_.clear();
      after_drop_ = false;
      continue;
    }
    const size_t lt = FindByte(text, pos, '<');
    if (lt == npos) {
      // Text to the end: the blanks of a last line wait, as a child may follow them.
      if (dropping_) {
        emitted = text.size();
      } else {
        hand_on(line_of(text.size()));
      }
      break;
    }
    // A '<' at the end, or a tag cut off, waits, with the blanks before it on its line.
    const TagSpan tag =
        lt + 2 < text.size() ? TagAt(text, lt, depth_ == 1 && !dropping_) : TagSpan{};
    if (tag.end == npos) {
      if (dropping_) {
        emitted = lt;
      } else {
        hand_on(line_of(lt));
      }
      break;
    }
    pos = tag.end;
    switch (tag.kind) {
      case TagSpan::Other:
        break;
      case TagSpan::Empty:
        if (depth_ == 1 && !dropping_ && Named(tag.name, names_)) {
          begin_drop(lt);
          emitted = tag.end;
          after_drop_ = true;
          ++dropped_;
        }
        break;
      case TagSpan::Start:
        ++depth_;
        if (depth_ == 2 && !dropping_ && Named(tag.name, names_)) {
          begin_drop(lt);
          dropping_ = true;
        }
        break;
      case TagSpan::End:
        if (depth_ == 2 && dropping_) {
          dropping_ = false;
          emitted = tag.end;
          after_drop_ = true;
          ++dropped_;
        }
        --depth_;
        break;
    }
    if (dropping_) emitted = pos;
  }
  if (emitted > 0) line_start_ = text[emitted - 1] == '\n';
  pending_.erase(0, emitted);
}

void ChildDropStream::Finish(const Keep& keep) {
  if (after_drop_) keep(lead_);
  if (!dropping_ && !pending_.empty()) keep(pending_);
  lead_.clear();
  pending_.clear();
}
