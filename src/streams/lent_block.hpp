// Bytes in memory as a source that lends them (ByteSource::Lend) in one block: a piece that a
// pass on a worker reads. The room around the bytes that a borrower may use is the caller's to
// give.
#pragma once

#include <algorithm>
#include <cstring>

#include "streams/byte_stream.hpp"

class LentBlock : public ByteSource {
 public:
  LentBlock(char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    got = std::min(capacity, size_ - offset_);
    if (got > 0) std::memcpy(buffer, bytes_ + offset_, got);
    offset_ += got;
    return Status::Ok();
  }
  bool Lends() const override { return true; }
  Status Lend(char*& bytes, size_t& got) override {
    bytes = bytes_ + offset_;
    got = size_ - offset_;
    offset_ = size_;
    return Status::Ok();
  }

 private:
  char* bytes_;
  size_t size_;
  size_t offset_ = 0;
};
