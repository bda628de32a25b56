#include "map_pass/placeholder_sink.hpp"

#include "streams/byte_search.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;
// What is held back at the end: the root's end tag and what may follow it (comments, blanks).
constexpr size_t kHeld = 16 * 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// Where an element named `name` (with its '<') begins in `text`, from `from` on; npos for none.
size_t ElementAt(std::string_view text, std::string_view name, size_t from) {
  for (size_t at = Find(text, name, from); at != npos; at = Find(text, name, at + 1)) {
    if (at + name.size() < text.size() && EndsName(text[at + name.size()])) return at;
  }
  return npos;
}

// The start of the line of text[at] when only blanks stand before it there, else `at`; the blanks
// in `indent`.
size_t LineOf(std::string_view text, size_t at, std::string& indent) {
  size_t line = at;
  while (line > 0 && IsBlank(text[line - 1])) --line;
  if (line > 0 && text[line - 1] != '\n') {
    indent.clear();
    return at;
  }
  indent.assign(text.substr(line, at - line));
  return line;
}

// Whether text[at] lies inside a comment, as far as `text` shows.
bool InComment(std::string_view text, size_t at) {
  const size_t open = text.rfind("<!--", at);
  if (open == npos) return false;
  const size_t close = text.find("-->", open + 4);
  return close == npos || close + 3 > at;
}

}  // namespace

PlaceholderSink::PlaceholderSink(ByteSink& next, Text channels, Writer programmes)
    : next_(next), channels_(std::move(channels)), programmes_(std::move(programmes)) {}

Status PlaceholderSink::Write(std::string_view bytes) {
  if (channels_in_) return Hold(bytes);
  head_.append(bytes);
  // "<programme" and the byte after it: a match may begin in the bytes looked at before.
  const size_t at = ElementAt(head_, "<programme", looked_);
  if (at == npos || at + 10 == head_.size()) {
    looked_ = head_.size() > 10 ? head_.size() - 10 : 0;
    return Status::Ok();
  }
  const size_t line = LineOf(head_, at, indent_);
  if (Status s = next_.Write(std::string_view(head_).substr(0, line)); !s.ok()) return s;
  if (Status s = next_.Write(channels_(indent_)); !s.ok()) return s;
  channels_in_ = true;
  const std::string rest = head_.substr(line);
  head_.clear();
  head_.shrink_to_fit();
  return Hold(rest);
}

Status PlaceholderSink::Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) {
  if (!channels_in_ || used < 2 * kHeld) return Write(std::string_view(buffer.get(), used));
  // What was held goes first, then the block but for its last kHeld bytes, which are held.
  if (Status s = next_.Write(tail_); !s.ok()) return s;
  tail_.assign(buffer.get() + used - kHeld, kHeld);
  return next_.Hand(buffer, used - kHeld, size);
}

Status PlaceholderSink::Hold(std::string_view bytes) {
  if (tail_.size() + bytes.size() <= 2 * kHeld) {
    tail_.append(bytes);
    return Status::Ok();
  }
  // All but the last kHeld bytes go.
  if (bytes.size() >= kHeld) {
    if (Status s = next_.Write(tail_); !s.ok()) return s;
    if (Status s = next_.Write(bytes.substr(0, bytes.size() - kHeld)); !s.ok()) return s;
    tail_.assign(bytes.substr(bytes.size() - kHeld));
    return Status::Ok();
  }
  tail_.append(bytes);
  const size_t going = tail_.size() - kHeld;
  if (Status s = next_.Write(std::string_view(tail_).substr(0, going)); !s.ok()) return s;
  tail_.erase(0, going);
  return Status::Ok();
}

Status PlaceholderSink::End() {
  std::string& text = channels_in_ ? tail_ : head_;
  // The root's end tag, the last one; none in a guide cut short: the end.
  size_t at = text.rfind("</tv");
  while (at != npos && !(at + 4 < text.size() && EndsName(text[at + 4]) && !InComment(text, at))) {
    at = at == 0 ? npos : text.rfind("</tv", at - 1);
  }
  std::string indent;
  const size_t line = at == npos ? text.size() : LineOf(text, at, indent);
  // Elements one level in from the end tag's.
  if (!channels_in_ || indent_.empty()) indent_ = indent + "  ";
  std::string in;
  if (!channels_in_) in = channels_(indent_);
  // A guide whose last line has no line end gets one before them.
  if (line > 0 && line == text.size() && text.back() != '\n') in = "\r\n" + in;
  if (Status s = next_.Write(std::string_view(text).substr(0, line)); !s.ok()) return s;
  if (Status s = next_.Write(in); !s.ok()) return s;
  if (Status s = programmes_(indent_, next_); !s.ok()) return s;
  if (Status s = next_.Write(std::string_view(text).substr(line)); !s.ok()) return s;
  return next_.End();
}
