#include "streams/line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.hpp"

namespace {

constexpr size_t kPage = 4096;
// A lent block may be read past its end as far as the reader's own.
static_assert(ByteSource::kLentPadding >= kCopyStep);

}  // namespace

LineReader::LineReader(ByteSource& source, size_t block_size)
    : source_(source),
      block_size_(block_size),
      block_(source.Lends()
                 ? nullptr
                 : static_cast<char*>(::operator new[](block_size + kCopyStep, kPageAlignment))),
      base_(block_.get()),
      stops_(block_size / 64 + 1) {}

LineReader::~LineReader() {
  FreePages(line_, line_capacity_);
}

bool LineReader::Reserve(size_t capacity) {
  if (capacity <= line_capacity_) return true;
  // Grow by half again at least, in whole pages.
  size_t grown = std::max(capacity, line_capacity_ + line_capacity_ / 2);
  grown = std::max<size_t>((grown + kPage - 1) / kPage * kPage, 16 * kPage);
  if (const int error = ResizePages(line_, line_capacity_, grown); error != 0) {
    status_ = Status::Failed(Step::ReadInput, error);
    return false;
  }
  return true;
}

bool LineReader::Append(const char* bytes, size_t count) {
  if (count == 0) return true;  // nothing to copy, and the buffer may not exist yet
  if (!Reserve(line_size_ + count)) return false;
  std::memcpy(line_ + line_size_, bytes, count);
  line_size_ += count;
  return true;
}

bool LineReader::Refill() {
  if (at_end_ || !status_.ok()) return false;
  size_t got = 0;
  status_ = NextBlock(source_, block_.get(), block_size_, base_, got);
  if (!status_.ok()) return false;
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  begin_ = 0;
  end_ = got;
  known_stop_from_ = SIZE_MAX;
  if (stops_.size() < got / 64 + 1) {  // a lent block may be larger than the reader's own
    stops_.resize(got / 64 + 1);
    if (!needle_.empty()) needle_marks_.resize(stops_.size());
  }
  MarkBlock();
  return true;
}

void LineReader::MarkBlock() {
  // Every line end of the block, and the needle, are found in one pass over it.
  if (needle_.empty()) {
    MarkStops(base_, end_, stops_.data());
  } else {
    // The probes are chosen by the text of the first block marked.
    if (!probes_) probes_ = RarestProbes(needle_, std::string_view(base_, end_));
    MarkStopsAndNeedle(base_, end_, stops_.data(), needle_, *probes_, needle_marks_.data());
  }
}

void LineReader::MarkNeedle(std::string_view needle) {
  needle_ = needle;
  probes_.reset();
  needle_marks_.assign(needle.empty() ? 0 : stops_.size(), 0);
  if (end_ > 0) MarkBlock();
}

size_t LineReader::FindUnread(std::string_view needle) const {
  if (needle_.empty() || needle != needle_) return Find(Unread(), needle);
  const char* base = base_;
  const size_t m = needle.size();
  for (size_t p = ::NextStop(needle_marks_.data(), end_, begin_); p < end_;
       p = ::NextStop(needle_marks_.data(), end_, p + 1)) {
    if (p + m <= end_ && byte_search_detail::SameBytes(base + p, needle.data(), m)) {
      return p - begin_;
    }
  }
  return std::string_view::npos;
}

LineReader::Result LineReader::ReadLineSlowly(std::string_view& line) {
  line_size_ = 0;
  // A byte of this line, a dropped CR included, has been consumed (a Part of it, too).
  bool started = in_part_;
  while (begin_ != end_ || Refill()) {
    if (part_size_ > 0 && line_size_ >= part_size_) {  // a piece of a long line
      in_part_ = true;
      line = BufferedLine();
      return Result::Part;
    }
    const char* base = base_;
    const char* from = base + begin_;
    const char* stop = base + NextStop(begin_);
    const size_t length = static_cast<size_t>(stop - from);
    if (stop == base + end_) {  // the line goes on in the next block
      if (!Append(from, length)) return Result::Failed;
      started = true;
      begin_ = end_;
      continue;
    }
    const size_t next = static_cast<size_t>(stop - base) + 1;
    if (*stop == '\x1a') {  // the end of the input, wherever it stands
      end_mark_.met = true;
      end_mark_.CountAfter(std::string_view(stop + 1, end_ - next));
      if (!Append(from, length)) return Result::Failed;
      started = started || length > 0;
      at_end_ = true;
      begin_ = end_ = 0;
      break;
    }
    // A line that lies whole in the block, ended by LF or CR LF, is handed out without a copy.
    const bool crlf = *stop == '\r' && next < end_ && base[next] == '\n';
    if (*stop == '\n' || crlf) {
      begin_ = crlf ? next + 1 : next;
      in_part_ = false;
      if (line_size_ == 0) {
        line = std::string_view(from, length);
      } else {
        if (!Append(from, length)) return Result::Failed;
        line = BufferedLine();
      }
      return Result::Line;
    }
    // A CR that does not end the line: drop it and go on.
    if (!Append(from, length)) return Result::Failed;
    started = true;
    begin_ = next;
  }
  if (!status_.ok()) return Result::Failed;
  if (!started) return Result::End;
  in_part_ = false;
  line = BufferedLine();
  return Result::Line;
}

bool LineReader::EditLine(size_t begin, size_t end, std::string_view text, std::string_view& line) {
  const size_t tail = line.size() - end;
  const size_t size = begin + text.size() + tail;
  const bool in_buffer = line.data() == line_;  // before Reserve, which may move the buffer
  if (!Reserve(std::max<size_t>(size, 1))) return false;
  if (!in_buffer) {
    // A line that lay in the block: gather the result in the line buffer.
    std::memcpy(line_, line.data(), begin);
    std::memcpy(line_ + begin, text.data(), text.size());
    std::memcpy(line_ + begin + text.size(), line.data() + end, tail);
  } else {
    // Already in the line buffer: move the tail and write the text in place.
    std::memmove(line_ + begin + text.size(), line_ + end, tail);
    std::memcpy(line_ + begin, text.data(), text.size());
  }
  line_size_ = size;
  line = BufferedLine();
  return true;
}

char* LineReader::CopyLinesBefore(const char* mark, char* out, char* out_end) {
  if (in_part_) return out;  // the rest of a long line is no line of its own
  // The writes through `out` could change the reader's members as far as the compiler knows,
  // so the loop keeps its own copies of them.
  const char* base = base_;
  const uint64_t* stops = stops_.data();
  const size_t end = end_;
  const size_t limit = static_cast<size_t>(mark - base);
  size_t begin = begin_;
  // Lines that already end in CR LF are output as they stand, so they are not copied one by one:
  // the bytes from `pending` to the current line wait and go out with the next copy.
  const char* pending = base + begin;
  while (begin < end) {
    const size_t stop = ::NextStop(stops, end, begin);
    if (stop > limit || stop == end) {
      known_stop_from_ = begin;
      known_stop_ = stop;
      break;
    }
    if (base[stop] == '\r' && stop + 1 < end && base[stop + 1] == '\n') {
      // Stop before a line that would not fit with the lines waiting before it.
      if (static_cast<size_t>(base + stop + 2 - pending) > static_cast<size_t>(out_end - out)) {
        break;
      }
      begin = stop + 2;
      continue;
    }
    if (base[stop] != '\n') break;  // a lone CR or 0x1A: ReadLine deals with it
    // The waiting lines and this one, which gets CR LF in place of its LF.
    const size_t length = static_cast<size_t>(base + stop - pending);
    if (length + 2 > static_cast<size_t>(out_end - out)) break;  // ReadLine hands it out
    CopyInSteps(out, pending, length);
    out[length] = '\r';
    out[length + 1] = '\n';
    out += length + 2;
    begin = stop + 1;
    pending = base + begin;
  }
  begin_ = begin;
  const size_t waiting = static_cast<size_t>(base + begin - pending);
  if (waiting != 0) std::memcpy(out, pending, waiting);
  return out + waiting;
}
