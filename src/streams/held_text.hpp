// Text written into memory for a reader that takes it out in turn: the sink of a pass run block
// by block as a source (a guide mapped, or repaired, on its way to a merge).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "streams/byte_stream.hpp"

class HeldText : public ByteSink {
 public:
  Status Write(std::string_view bytes) override {
    text_.append(bytes);
    return Status::Ok();
  }
  Status End() override { return Status::Ok(); }

  // Everything written has been taken: what is held is let go of, for the next block.
  bool TakenAll() {
    if (taken_ < text_.size()) return false;
    text_.clear();
    taken_ = 0;
    return true;
  }
  // Copies at most `capacity` bytes not yet taken into `buffer`; how many.
  size_t Take(char* buffer, size_t capacity) {
    const size_t count = std::min(capacity, text_.size() - taken_);
    std::memcpy(buffer, text_.data() + taken_, count);
    taken_ += count;
    return count;
  }

 private:
  std::string text_;
  size_t taken_ = 0;
};
