// The line writer: lines out, each ended by CR LF, through a buffer that goes to a byte sink in
// whole blocks. It never opens, syncs or closes anything; the sink decides where bytes go.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "streams/byte_stream.hpp"
#include "streams/copy_steps.hpp"

// Writes lines, each followed by CR LF, through a buffer of `capacity` bytes that goes to `sink`
// as one write each time it fills. With `flush_each_line`, every complete line goes out at once
// (for a terminal). The writer does not own the sink.
class LineWriter {
 public:
  LineWriter(ByteSink& sink, size_t capacity, bool flush_each_line);

  // After a failure every call fails again without writing anything.
  Status WriteLine(std::string_view line) {
    // The common case: the line and its CR LF fit in the buffer.
    if (line.size() + 2 <= capacity_ - used_ && !flush_each_line_) {
      std::memcpy(buffer_.get() + used_, line.data(), line.size());
      used_ += line.size();
      buffer_[used_++] = '\r';
      buffer_[used_++] = '\n';
      if (used_ == capacity_) return BufferFull();
      return status_;
    }
    return WriteLineSlowly(line);
  }
  // Text that already holds its CR LF ends.
  Status WriteText(std::string_view text) {
    // The common case, as WriteLine's: the text fits in the buffer.
    if (text.size() < capacity_ - used_ && !flush_each_line_) {
      CopyFew(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
      return status_;
    }
    return WriteTextSlowly(text);
  }
  // Writes out everything written so far, a stretch held (below) included, and ends the hold.
  Status Flush();

  // A stretch that may yet be taken back (the last element of a guide that may be cut short):
  // once GuardChildren() was called, what is written from the start of the last line that begins
  // with a channel or programme element (after blanks) stays with the writer, in its buffer or
  // beside it; the line is found in the bytes written, so the stretch is the same however they
  // came, in blocks too (WriteBlock). A Flush() ends it, and a new one begins after. One longer
  // than kMostHeld is let go: it goes out, and nothing is held until the next such line.
  static constexpr size_t kMostHeld = size_t{4} << 20;
  void GuardChildren() { guard_ = true; }
  // Whether what was written ends a line (or is nothing).
  bool EndsLine() const { return used_ > 0 ? buffer_[used_ - 1] == '\n' : last_out_ == '\n'; }

  // Whether a stretch is held, settled on from what was written; then Held() gives its bytes,
  // and TakeBack takes all but the first `keep` of them back.
  bool Holding() {
    Settle();
    return mark_ != kNoMark;
  }
  std::string Held() const;
  // Takes back all but the first `keep` bytes of the stretch held, and ends the hold.
  void TakeBack(size_t keep);

  // Writes out what the buffer holds, then the first `used` bytes of `block` (of `size` bytes),
  // handed to the sink as the writer's own buffers are (ByteSink::Hand): the caller may get
  // another block of the same size back. For text written into blocks elsewhere, which this
  // spares a copy; with a guard, what follows the block's last line that begins with a child is
  // copied, so that it may be held.
  Status WriteBlock(std::unique_ptr<char[]>& block, size_t used, size_t size);
  // The size of the blocks the writer hands to its sink (the buffer and the copy's step).
  size_t BlockSize() const { return capacity_ + kCopyStep; }

  // For a caller that copies lines in itself: the free part of the buffer is [Free(), FreeEnd()),
  // and it may be overwritten up to kCopyStep bytes past FreeEnd(); Fill(to) keeps the bytes
  // before `to`. There is no free part after a failure or when each line is flushed.
  char* Free() const { return buffer_.get() + used_; }
  char* FreeEnd() const {
    return flush_each_line_ || !status_.ok() ? Free() : buffer_.get() + capacity_;
  }
  Status Fill(const char* to) {
    used_ = static_cast<size_t>(to - buffer_.get());
    return used_ == capacity_ ? BufferFull() : status_;
  }

 private:
  Status WriteLineSlowly(std::string_view line);
  Status WriteTextSlowly(std::string_view text);
  Status Append(std::string_view bytes);
  Status WriteOut(std::string_view bytes);
  // The buffer is full: out it goes, but for the stretch held.
  Status BufferFull();
  // Writes out the part of the stretch held beside the buffer; the rest stays where it is.
  void LetGo();
  // With the guard: the stretch begins at the last line of the buffer that begins with a child,
  // when it has one.
  void Settle();

  ByteSink& sink_;
  size_t capacity_;
  bool flush_each_line_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  Status status_;
  // The stretch held: the bytes in beside_, then those of the buffer from mark_ on.
  static constexpr size_t kNoMark = SIZE_MAX;
  size_t mark_ = kNoMark;
  std::string beside_;
  bool guard_ = false;
  bool tentative_ = false;  // the stretch's start may yet prove to be no child's line
  char last_out_ = '\n';    // the last byte the buffer handed to the sink
};
