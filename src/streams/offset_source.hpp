// A text that reads at offsets (ByteSource::ReadAt), read in turn from an offset on: where a
// pass that took the text in pieces on workers reads the rest of it whole.
#pragma once

#include <cstdint>

#include "streams/byte_stream.hpp"

class OffsetSource : public ByteSource {
 public:
  explicit OffsetSource(ByteSource& text, uint64_t offset = 0) : text_(text), offset_(offset) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    const Status s = text_.ReadAt(offset_, buffer, capacity, got);
    offset_ += got;
    return s;
  }

 private:
  ByteSource& text_;
  uint64_t offset_;
};
