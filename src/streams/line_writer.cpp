#include "streams/line_writer.hpp"

#include <algorithm>

LineWriter::LineWriter(ByteSink& sink, size_t capacity, bool flush_each_line)
    : sink_(sink),
      capacity_(capacity),
      flush_each_line_(flush_each_line),
      buffer_(new char[capacity + kCopyStep]) {}

Status LineWriter::WriteOut(std::string_view bytes) {
  if (!bytes.empty()) last_out_ = bytes.back();
  if (status_.ok()) status_ = sink_.Write(bytes);
  return status_;
}

// Fills the buffer and writes it each time it is full, so the stream goes out in whole blocks of
// `capacity_` bytes; a run of bytes that spans whole blocks is written without the copy.
Status LineWriter::Append(std::string_view bytes) {
  while (status_.ok() && !bytes.empty()) {
    // (A guard looks at every byte, in the buffer.)
    if (used_ == 0 && bytes.size() >= capacity_ && mark_ == kNoMark && !guard_) {
      const size_t whole = bytes.size() - bytes.size() % capacity_;
      WriteOut(bytes.substr(0, whole));
      bytes.remove_prefix(whole);
      continue;
    }
    const size_t take = std::min(capacity_ - used_, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    if (used_ == capacity_) BufferFull();
  }
  return status_;
}

Status LineWriter::WriteLineSlowly(std::string_view line) {
  Append(line);
  Append("\r\n");
  return flush_each_line_ ? Flush() : status_;
}

Status LineWriter::WriteTextSlowly(std::string_view text) {
  if (!flush_each_line_) return Append(text);
  // On a terminal each line goes out as soon as it is complete.
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    Append(text.substr(0, end + 1));
    Flush();
    text.remove_prefix(end + 1);
  }
  return Append(text);
}

Status LineWriter::Flush() {
  LetGo();
  if (used_ != 0) {
    last_out_ = buffer_[used_ - 1];
    if (status_.ok()) status_ = sink_.Hand(buffer_, used_, capacity_ + kCopyStep);
    used_ = 0;
  }
  mark_ = kNoMark;  // a guard goes on with the next line that begins with a child
  tentative_ = false;
  return status_;
}

namespace {

// What `text` holds at `at`, a line's start: blanks and then "<programme" or "<channel" (a line
// where a pass on workers may cut a guide into pieces, xmltv/guide_cuts, told alike), something
// else, or, at its end, what may yet become either.
enum class ChildLine { Yes, No, Maybe };
ChildLine ChildLineAt(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::string_view rest = text.substr(at);
  bool maybe = false;
  for (const std::string_view name :
       {std::string_view("<programme"), std::string_view("<channel")}) {
    if (rest.starts_with(name)) return ChildLine::Yes;
    maybe = maybe || name.starts_with(rest);
  }
  return maybe ? ChildLine::Maybe : ChildLine::No;
}

// The start of the last line of `text` that begins with a child, or npos; `line_before`: whether
// `text` begins a line.
size_t LastChildLine(std::string_view text, bool line_before) {
  for (size_t end = text.size();;) {
    const size_t lf = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    if (lf == std::string_view::npos && !line_before) return lf;
    const size_t at = lf == std::string_view::npos ? 0 : lf + 1;
    if (ChildLineAt(text, at) == ChildLine::Yes) return at;
    if (lf == std::string_view::npos) return lf;
    end = lf;
  }
}

}  // namespace

Status LineWriter::WriteBlock(std::unique_ptr<char[]>& block, size_t used, size_t size) {
  if (flush_each_line_) return WriteTextSlowly(std::string_view(block.get(), used));
  // With a guard, the stretch is found in a block's bytes as in any others: the block goes on as
  // it stands up to its last line that begins with a child (or may yet), and from there it is
  // written as text, for the guard; when it has no such line and a stretch is held, the stretch
  // goes on through all of it.
  size_t whole = used;
  if (guard_ && used > 0) {
    const std::string_view bytes(block.get(), used);
    whole = LastChildLine(bytes, EndsLine());
    if (whole == std::string_view::npos) {
      if (Holding()) return Append(bytes);
      const size_t lf = bytes.rfind('\n');
      const size_t last_line = lf == std::string_view::npos ? 0 : lf + 1;
      const bool maybe = (lf != std::string_view::npos || EndsLine()) &&
                         ChildLineAt(bytes, last_line) == ChildLine::Maybe;
      whole = maybe ? last_line : used;
    }
  }
  const std::string rest(block.get() + whole, used - whole);
  if (Flush(); status_.ok() && whole > 0) {
    last_out_ = block[whole - 1];
    status_ = sink_.Hand(block, whole, size);
  }
  return rest.empty() ? status_ : Append(rest);
}

void LineWriter::Settle() {
  if (!guard_) return;
  // What is held beside the buffer and the buffer, as one text: the stretch, when beside_ holds
  // any of it, begins there.
  std::string joined;
  if (!beside_.empty()) joined = beside_ + std::string(buffer_.get(), used_);
  const std::string_view text =
      beside_.empty() ? std::string_view(buffer_.get(), used_) : std::string_view(joined);
  const size_t base = beside_.size();  // where the buffer begins in `text`
  // The stretch's start within `text`.
  size_t start = mark_ == kNoMark ? std::string_view::npos : (base > 0 ? 0 : mark_);
  const auto take = [&](size_t at, bool tentative) {
    if (at < base) {
      WriteOut(std::string_view(beside_).substr(0, at));
      beside_.erase(0, at);
      mark_ = 0;
    } else {
      LetGo();
      mark_ = at - base;
    }
    start = at;
    tentative_ = tentative;
  };
  // A start that may have begun a child's line, now told.
  if (tentative_ && start != std::string_view::npos) {
    const ChildLine line = ChildLineAt(text, start);
    if (line == ChildLine::Yes) tentative_ = false;
    if (line == ChildLine::No) {
      WriteOut(beside_);
      beside_.clear();
      mark_ = kNoMark;
      start = std::string_view::npos;
      tentative_ = false;
    }
  }
  // The last line that begins with a child, after the stretch's start.
  const bool line_before = last_out_ == '\n';
  size_t lf = text.rfind('\n');
  for (;;) {
    const size_t at = lf == std::string_view::npos ? 0 : lf + 1;
    if (start != std::string_view::npos && !tentative_ && at <= start) break;
    if (lf == std::string_view::npos && !line_before) break;
    const ChildLine line = ChildLineAt(text, at);
    if (line == ChildLine::Yes) {
      take(at, false);
      break;
    }
    if (line == ChildLine::Maybe && start == std::string_view::npos) take(at, true);
    if (lf == std::string_view::npos) break;
    lf = lf == 0 ? std::string_view::npos : text.rfind('\n', lf - 1);
  }
}

Status LineWriter::BufferFull() {
  Settle();
  if (mark_ == kNoMark) return Flush();
  // What comes before the stretch goes out; the stretch moves to the buffer's front, or, when it
  // fills the buffer, beside it.
  if (mark_ == 0) {
    beside_.append(buffer_.get(), used_);
    used_ = 0;
    if (beside_.size() > kMostHeld) {
      WriteOut(beside_);
      beside_.clear();
      mark_ = kNoMark;  // until the next line that begins with a child
      tentative_ = false;
    }
    return status_;
  }
  const std::string stretch(buffer_.get() + mark_, used_ - mark_);
  last_out_ = buffer_[mark_ - 1];
  if (status_.ok()) status_ = sink_.Hand(buffer_, mark_, capacity_ + kCopyStep);
  std::memcpy(buffer_.get(), stretch.data(), stretch.size());
  used_ = stretch.size();
  mark_ = 0;
  return status_;
}

void LineWriter::LetGo() {
  if (beside_.empty()) return;
  // The stretch began before the buffer's bytes: it all goes, and they stay.
  WriteOut(beside_);
  beside_.clear();
}

std::string LineWriter::Held() const {
  if (mark_ == kNoMark) return std::string();
  return beside_ + std::string(buffer_.get() + mark_, used_ - mark_);
}

void LineWriter::TakeBack(size_t keep) {
  if (mark_ == kNoMark) return;
  if (keep < beside_.size()) {
    beside_.resize(keep);
    used_ = mark_;
  } else {
    used_ = std::min(used_, mark_ + (keep - beside_.size()));
  }
  LetGo();
  mark_ = kNoMark;
}
