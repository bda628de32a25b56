// Byte streams in memory for the tests, which can be told to fail: a source that hands out a
// string in chunks of a chosen size, and a sink that collects what is written.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "streams/byte_stream.hpp"

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, size_t chunk = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  // The read that would hand out byte `at` or a later one fails with ReadInput and EIO.
  void FailFrom(size_t at) { fail_from_ = at; }
  // Reads at offsets too (ByteSource::ReadAt), from any thread, as a regular file does.
  void ReadAtToo() { reads_at_ = true; }
  bool ReadsAt() const override { return reads_at_; }
  Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) override {
    const size_t at = std::min<size_t>(offset, bytes_.size());
    got = std::min({capacity, chunk_, bytes_.size() - at});
    if (got > 0 && at + got > fail_from_) return Status::Failed(Step::ReadInput, EIO);
    std::memcpy(buffer, bytes_.data() + at, got);
    return Status::Ok();
  }

  Status Read(char* buffer, size_t capacity, size_t& got) override {
    got = std::min({capacity, chunk_, bytes_.size() - at_});
    if (got > 0 && at_ + got > fail_from_) return Status::Failed(Step::ReadInput, EIO);
    std::memcpy(buffer, bytes_.data() + at_, got);
    at_ += got;
    return Status::Ok();
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t at_ = 0;
  size_t fail_from_ = SIZE_MAX;
  bool reads_at_ = false;
};

class StringSink : public ByteSink {
 public:
  // The `nth` write (1-based) and every later one fail with WriteOutput and ENOSPC.
  void FailFromWrite(int nth) { fail_from_ = nth; }

  Status Write(std::string_view bytes) override {
    if (++writes_ >= fail_from_) return Status::Failed(Step::WriteOutput, ENOSPC);
    bytes_.append(bytes);
    return Status::Ok();
  }
  Status End() override {
    ++ends_;
    return Status::Ok();
  }

  const std::string& bytes() const { return bytes_; }
  int ends() const { return ends_; }

 private:
  std::string bytes_;
  int writes_ = 0;
  int fail_from_ = INT32_MAX;
  int ends_ = 0;
};

// Everything `source` yields, read `capacity` bytes at a time, and how the reading ended.
inline Status ReadAll(ByteSource& source, std::string& out, size_t capacity = 4096) {
  std::string buffer(capacity, '\0');
  for (;;) {
    size_t got = 0;
    if (Status s = source.Read(buffer.data(), capacity, got); !s.ok()) return s;
    if (got == 0) return Status::Ok();
    out.append(buffer, 0, got);
  }
}

// Everything `source` lends (it must lend), block by block, and how the lending ended. The room
// before and after each block is written over, as a borrower may, so a block lent without it is
// caught under the address sanitizer.
inline Status LendAll(ByteSource& source, std::string& out) {
  for (;;) {
    char* bytes = nullptr;
    size_t got = 0;
    if (Status s = source.Lend(bytes, got); !s.ok()) return s;
    if (got == 0) return Status::Ok();
    out.append(bytes, got);
    // The room before and after is the borrower's.
    std::memset(bytes - ByteSource::kLentHeadroom, 'h', ByteSource::kLentHeadroom);
    std::memset(bytes + got, 'p', ByteSource::kLentPadding);
  }
}

// A source that lends a string in blocks of a chosen size, each in a buffer of its own with just
// the room before and after it, so a reach further is caught under the address sanitizer.
class LendingSource : public ByteSource {
 public:
  LendingSource(std::string bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  Status Read(char*, size_t, size_t& got) override {
    got = 0;
    return Status::Failed(Step::ReadInput, EINVAL);  // a lending source is never read
  }
  bool Lends() const override { return true; }
  Status Lend(char*& bytes, size_t& got) override {
    got = std::min(chunk_, bytes_.size() - at_);
    block_.reset(new char[kLentHeadroom + got + kLentPadding]);
    bytes = block_.get() + kLentHeadroom;
    std::memcpy(bytes, bytes_.data() + at_, got);
    // Line ends around it, which a borrower must not take for text.
    std::memset(block_.get(), '\n', kLentHeadroom);
    std::memset(bytes + got, '\n', kLentPadding);
    at_ += got;
    return Status::Ok();
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t at_ = 0;
  std::unique_ptr<char[]> block_;
};

// `size` bytes of text that compresses, but not to nothing: lines of a guide with numbers that
// change.
inline std::string GuideText(size_t size) {
  std::string text;
  for (long long i = 0; text.size() < size; ++i) {
    text += "<programme channel=\"c" + std::to_string(i % 97) + "\">" + std::to_string(i * 7919) +
            "</programme>\n";
  }
  return text.substr(0, size);
}
