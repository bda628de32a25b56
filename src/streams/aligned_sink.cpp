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

Status AlignedSink::WriteGathered(std::span<const std::string_view> parts) {
  size_t total = held_size_;
  for (const std::string_view part : parts) total += part.size();
  // What is held, then the parts, up to the last whole unit, in one call below; the rest is held.
  size_t left = total - total % kUnit;
  gathered_.clear();
  if (left > 0 && held_size_ > 0) {
    gathered_.push_back(std::string_view(held_.get(), held_size_));
    left -= held_size_;
  }
  size_t part = 0, taken = 0;  // where the held rest begins: a part and its bytes before it
  for (; part < parts.size() && left > 0; ++part) {
    taken = std::min(left, parts[part].size());
    gathered_.push_back(parts[part].substr(0, taken));
    left -= taken;
    if (taken < parts[part].size()) break;
    taken = 0;
  }
  if (!gathered_.empty()) {
    if (Status s = next_.WriteGathered(gathered_); !s.ok()) return s;
    held_size_ = 0;
  }
  for (; part < parts.size(); ++part, taken = 0) {
    const std::string_view rest = parts[part].substr(taken);
    std::memcpy(held_.get() + held_size_, rest.data(), rest.size());
    held_size_ += rest.size();
  }
  return Status::Ok();
}

Status AlignedSink::End() {
  if (held_size_ > 0) {
    if (Status s = next_.Write(std::string_view(held_.get(), held_size_)); !s.ok()) return s;
    held_size_ = 0;
  }
  return next_.End();
}
