#include "line_ends.hpp"

#include <cstring>

#include "byte_search.hpp"

LineEndSource::LineEndSource(ByteSource& text, size_t block_size)
    : text_(text),
      block_size_(block_size),
      block_(new char[block_size]),
      stops_(block_size / 64 + 1) {}

bool LineEndSource::Refill() {
  if (at_end_) return false;
  size_t got = 0;
  status_ = text_.Read(block_.get(), block_size_, got);
  if (!status_.ok() || got == 0) {
    at_end_ = true;
    return false;
  }
  MarkStops(block_.get(), got, stops_.data());
  begin_ = 0;
  end_ = got;
  return true;
}

Status LineEndSource::Read(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (!status_.ok() || finished_) return status_;
  while (got < capacity) {
    if (begin_ == end_ && !Refill()) {
      if (!status_.ok()) return status_;
      // The last line, when the input does not end with LF.
      if (line_open_) {
        if (capacity - got < 2) break;
        buffer[got++] = '\r';
        buffer[got++] = '\n';
        line_open_ = false;
      }
      finished_ = true;
      break;
    }
    const char* base = block_.get();
    const size_t stop = NextStop(stops_.data(), end_, begin_);
    // The bytes up to the stop, as many as fit.
    const size_t run = std::min(stop - begin_, capacity - got);
    std::memcpy(buffer + got, base + begin_, run);
    got += run;
    begin_ += run;
    if (run > 0) line_open_ = true;
    if (begin_ < stop) break;    // the buffer is full
    if (stop == end_) continue;  // the block is used up
    const char c = base[stop];
    if (c == '\n') {
      if (capacity - got < 2) break;  // its CR LF goes out with the next read
      buffer[got++] = '\r';
      buffer[got++] = '\n';
      line_open_ = false;
    } else if (c == '\r') {
      line_open_ = true;  // dropped, but a lone CR after the last LF still makes a line
    } else {              // 0x1A: nothing after it is read
      begin_ = end_;
      at_end_ = true;
      continue;
    }
    begin_ = stop + 1;
  }
  return Status::Ok();
}
