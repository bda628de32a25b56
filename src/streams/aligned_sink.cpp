#include "streams/aligned_sink.hpp"

#include <algorithm>
#include <cstring>

Status AlignedSink::Write(std::string_view bytes) {
  if (held_size_ > 0) {
    const size_t taken = std::min(kUnit - held_size_, bytes.size());
    std::memcpy(held_.get() + held_size_, bytes.data(), taken);
    held_size_ += taken;
    bytes.remove_prefix(taken);
    if (held_size_ < kUnit) return Status::Ok();
    if (Status s = next_.Write(std::string_view(held_.get(), kUnit)); !s.ok()) return s;
    held_size_ = 0;
  }
  // The whole units straight from the caller's bytes; only the rest is copied.
  const size_t whole = bytes.size() - bytes.size() % kUnit;
  if (whole > 0) {
    if (Status s = next_.Write(bytes.substr(0, whole)); !s.ok()) return s;
  }
  held_size_ = bytes.size() - whole;
  std::memcpy(held_.get(), bytes.data() + whole, held_size_);
  return Status::Ok();
}

Status AlignedSink::End() {
  if (held_size_ > 0) {
    if (Status s = next_.Write(std::string_view(held_.get(), held_size_)); !s.ok()) return s;
    held_size_ = 0;
  }
  return next_.End();
}
