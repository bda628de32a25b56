/*
 * Serves converted bytes left from earlier calls, and converts another block only once they run
 * out.
 */
#include "streams/converted_text.hpp"

#include <algorithm>
#include <cstring>

Status ConvertedText::Read(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  // Loops because a block may convert to nothing yet, and returning 0 bytes would signal the end.
  while (out_at_ == out_.size()) {
    if (ended_) return Status::Ok();
    out_.clear();
    out_at_ = 0;
    const size_t kept = in_.size();
    in_.resize(kept + kTextBlock);
    size_t read = 0;
    if (Status s = text_.Read(in_.data() + kept, kTextBlock, read); !s.ok()) return s;
    in_.resize(kept + read);
    ended_ = read == 0;
    size_t used = 0;
    // Also runs after the empty read, on whatever bytes were still kept.
    recoder_->Convert(in_, ended_, used, out_);
    in_.erase(0, used);
  }
  got = std::min(capacity, out_.size() - out_at_);
  std::memcpy(buffer, out_.data() + out_at_, got);
  out_at_ += got;
  return Status::Ok();
}
