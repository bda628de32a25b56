// A text read twice in part: a source that keeps what it reads (a guide's channel section, read
// to match it before it is passed), and one that gives the kept bytes again, then the rest of
// the source they came from. Never touches a file.
#pragma once

#include <algorithm>
#include <string>

#include "streams/byte_stream.hpp"

// A source that keeps what it reads, so that the channel section can be passed again.
class KeepingSource : public ByteSource {
 public:
  explicit KeepingSource(ByteSource& from) : from_(from) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    Status s = from_.Read(buffer, capacity, got);
    if (s.ok()) kept_.append(buffer, got);
    return s;
  }
  std::string& kept() { return kept_; }

 private:
  ByteSource& from_;
  std::string kept_;
};

// The kept bytes, then the rest of the source they came from.
class ReplaySource : public ByteSource {
 public:
  ReplaySource(std::string& kept, ByteSource& rest) : kept_(kept), rest_(rest) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    if (at_ < kept_.size()) {
      got = std::min(capacity, kept_.size() - at_);
      std::copy_n(kept_.data() + at_, got, buffer);
      at_ += got;
      if (at_ == kept_.size()) std::string().swap(kept_);  // let go of the channel section
      return Status::Ok();
    }
    return rest_.Read(buffer, capacity, got);
  }

 private:
  std::string& kept_;
  ByteSource& rest_;
  size_t at_ = 0;
};
