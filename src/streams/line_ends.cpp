#include "streams/line_ends.hpp"

#include <cstring>

#include "streams/byte_search.hpp"
#include "streams/copy_steps.hpp"

// A lent block may be read past its end as far as one of the source's own.
static_assert(ByteSource::kLentPadding >= kCopyStep);

LineEndSource::LineEndSource(ByteSource& text, size_t block_size, bool ends_text)
    : text_(text),
      block_size_(block_size),
      block_(text.Lends() ? nullptr : new char[block_size + kCopyStep]),
      base_(block_.get()),
      stops_(block_size / 64 + 1),
      ends_text_(ends_text) {}

bool LineEndSource::Refill() {
  if (at_end_) return false;
  size_t got = 0;
  status_ = NextBlock(text_, block_.get(), block_size_, base_, got);
  if (!status_.ok() || got == 0) {
    at_end_ = true;
    return false;
  }
  if (stops_.size() < got / 64 + 1) stops_.resize(got / 64 + 1);  // a lent block may be larger
  MarkStops(base_, got, stops_.data());
  begin_ = 0;
  end_ = got;
  return true;
}

Status LineEndSource::Read(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (!status_.ok() || finished_) return status_;
  // Kept in locals: stores through `buffer` could otherwise alias them.
  size_t n = 0, begin = begin_;
  bool line_open = line_open_;
  while (n < capacity) {
    if (begin == end_) {
      begin_ = begin;
      if (!Refill()) {
        if (!status_.ok()) return status_;
        // The last line, when the input does not end with LF.
        if (line_open && (ends_text_ || end_mark_.met)) {
          if (capacity - n < 2) break;
          buffer[n++] = '\r';
          buffer[n++] = '\n';
          line_open = false;
        }
        finished_ = true;
        break;
      }
      begin = begin_;
    }
    const char* base = base_;
    // The common case in one tight loop: whole lines ended by LF or CR LF, with room for each
    // and its CR LF and the copy's step past them.
    const uint64_t* stops = stops_.data();
    const size_t end = end_;
    while (begin < end) {
      const size_t next = NextStop(stops, end, begin);
      const size_t length = next - begin;
      if (next == end || capacity - n < length + 2 + kCopyStep) break;
      size_t after = next + 1;
      if (base[next] != '\n') {
        if (base[next] != '\r' || after == end || base[after] != '\n') break;
        ++after;
      }
      CopyInSteps(buffer + n, base + begin, length);
      buffer[n + length] = '\r';
      buffer[n + length + 1] = '\n';
      n += length + 2;
      begin = after;
      line_open = false;
    }
    if (begin == end) continue;  // the block is used up
    const size_t stop = NextStop(stops_.data(), end_, begin);
    // The bytes up to the stop, as many as fit: in steps (the block has room to read past its
    // end) while the buffer has room to be written past them, by memcpy near its end.
    const size_t run = std::min(stop - begin, capacity - n);
    if (capacity - n >= run + kCopyStep) {
      CopyInSteps(buffer + n, base + begin, run);
    } else {
      std::memcpy(buffer + n, base + begin, run);
    }
    n += run;
    begin += run;
    if (run > 0) line_open = true;
    if (begin < stop) break;     // the buffer is full
    if (stop == end_) continue;  // the block is used up
    const char c = base[stop];
    if (c == '\n') {
      if (capacity - n < 2) break;  // its CR LF goes out with the next read
      buffer[n++] = '\r';
      buffer[n++] = '\n';
      line_open = false;
    } else if (c == '\r') {
      line_open = true;  // dropped, but a lone CR after the last LF still makes a line
    } else {             // 0x1A: nothing after it is read
      end_mark_.met = true;
      end_mark_.CountAfter(std::string_view(base + stop + 1, end_ - stop - 1));
      begin = end_;
      at_end_ = true;
      continue;
    }
    begin = stop + 1;
  }
  begin_ = begin;
  line_open_ = line_open;
  got = n;
  return Status::Ok();
}
