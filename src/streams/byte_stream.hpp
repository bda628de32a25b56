// The seam under the line reader and the line writer: a source of bytes and a sink of bytes.
// The reader and the writer call them once per block, never per line, so a format of its own
// (a plain file, a compressed one) costs one virtual call per block. A stream never knows about
// lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/status.hpp"

// The block in which the text of a guide is read, decoded and passed: 256 KiB still lies in the
// processor's cache between the kernel's copy and the scan, and takes a quarter of the reads of
// a 64 KiB one.
constexpr size_t kTextBlock = 256 * 1024;

// Where the input's bytes come from, in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most `capacity` bytes into `buffer`; `got` is 0 at the end and only there. A
  // failure is never taken for the end.
  virtual Status Read(char* buffer, size_t capacity, size_t& got) = 0;
  // A source that holds its bytes in blocks of its own may lend them instead, which spares a
  // copy: Lend points `bytes` at the next `got` bytes (0 at the end, only there). They, the
  // kLentHeadroom bytes before them and the kLentPadding bytes after them are the caller's to
  // read and write until the next call. A caller takes either Read or Lend for the whole stream;
  // Lend only where Lends().
  static constexpr size_t kLentHeadroom = 64 * 1024;
  static constexpr size_t kLentPadding = 128;
  virtual bool Lends() const { return false; }
  virtual Status Lend(char*& bytes, size_t& got) {
    bytes = nullptr;
    got = 0;
    return Status::Ok();
  }
  // A source of a regular file's bytes as they stand may also read them at any offset (from the
  // start of the stream), from several threads at once, where ReadsAt(). A read there never
  // moves the stream's position: Read goes on from where the last Read ended, whatever was read
  // at offsets meanwhile (the file below is read at offsets alone).
  virtual bool ReadsAt() const { return false; }
  virtual Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) {
    (void)offset;
    (void)buffer;
    (void)capacity;
    got = 0;
    return Status::Ok();
  }
};

// The next block of `source`, for a reader with a block of its own (`own`, of `capacity` bytes)
// or, with none, for one that takes the source's blocks lent: `bytes` then points at the `got`
// bytes read.
inline Status NextBlock(ByteSource& source, char* own, size_t capacity, const char*& bytes,
                        size_t& got) {
  if (own != nullptr) {
    bytes = own;
    return source.Read(own, capacity, got);
  }
  char* lent = nullptr;
  const Status status = source.Lend(lent, got);
  bytes = lent;
  return status;
}

// Where the output's bytes go, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status Write(std::string_view bytes) = 0;
  // Ends the stream: writes out whatever the format still holds back (a compressed stream's last
  // block and trailer). Nothing may be written after it.
  virtual Status End() = 0;
  // Writes the first `used` bytes of `buffer` (of `size` bytes) as Write does; a sink that
  // writes behind the caller's back takes the buffer itself and hands back another of the same
  // size, which spares a copy. By default it writes and leaves the buffer where it is.
  virtual Status Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) {
    (void)size;
    return Write(std::string_view(buffer.get(), used));
  }
  // Writes `parts` one after the other, as Write would; a file takes them in one call.
  virtual Status WriteGathered(std::span<const std::string_view> parts) {
    for (const std::string_view part : parts) {
      if (part.empty()) continue;
      if (Status s = Write(part); !s.ok()) return s;
    }
    return Status::Ok();
  }
};
