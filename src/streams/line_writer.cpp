#include "streams/line_writer.hpp"

#include <algorithm>

LineWriter::LineWriter(ByteSink& sink, size_t capacity, bool flush_each_line)
    : sink_(sink),
      capacity_(capacity),
      flush_each_line_(flush_each_line),
      buffer_(new char[capacity + kCopyStep]) {}

Status LineWriter::WriteOut(std::string_view bytes) {
  if (status_.ok()) status_ = sink_.Write(bytes);
  return status_;
}

// Fills the buffer and writes it each time it is full, so the stream goes out in whole blocks of
// `capacity_` bytes; a run of bytes that spans whole blocks is written without the copy.
Status LineWriter::Append(std::string_view bytes) {
  while (status_.ok() && !bytes.empty()) {
    if (used_ == 0 && bytes.size() >= capacity_) {
      const size_t whole = bytes.size() - bytes.size() % capacity_;
      WriteOut(bytes.substr(0, whole));
      bytes.remove_prefix(whole);
      continue;
    }
    const size_t take = std::min(capacity_ - used_, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    if (used_ == capacity_) Flush();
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
  if (used_ != 0) {
    if (status_.ok()) status_ = sink_.Hand(buffer_, used_, capacity_ + kCopyStep);
    used_ = 0;
  }
  return status_;
}

Status LineWriter::WriteBlock(std::unique_ptr<char[]>& block, size_t used, size_t size) {
  if (flush_each_line_) return WriteTextSlowly(std::string_view(block.get(), used));
  if (Flush(); status_.ok() && used > 0) status_ = sink_.Hand(block, used, size);
  return status_;
}
