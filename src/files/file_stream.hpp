// The plain byte streams: a file's bytes as they stand, read and written through the file
// system. They never change a byte.
#pragma once

#include <algorithm>
#include <cstdint>

#include "files/progress.hpp"
#include "platform/file_system.hpp"
#include "streams/byte_stream.hpp"

// Reads a file from where it stands; failures are reported as `step`. Does not own the file.
// With `progress`, the reads count there, from every thread that reads. A `regular` file, read
// from its start, may be read at any offset too, and is then read at offsets alone for its whole
// life: Read goes on from where the last Read ended, at an offset of its own.
class FileSource : public ByteSource {
 public:
  FileSource(FileSystem& files, FileHandle file, Step step = Step::ReadInput,
             Progress* progress = nullptr, bool regular = false)
      : files_(files), file_(file), step_(step), progress_(progress), regular_(regular) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    Status s = regular_ ? files_.ReadAt(file_, offset_, buffer, capacity, got, step_)
                        : files_.Read(file_, buffer, capacity, got, step_);
    offset_ += got;
    if (s.ok() && progress_ != nullptr) s = progress_->Reach(offset_);
    return s;
  }
  bool ReadsAt() const override { return regular_; }
  Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) override {
    Status s = files_.ReadAt(file_, offset, buffer, capacity, got, step_);
    if (s.ok() && progress_ != nullptr) s = progress_->Reach(offset + got);
    return s;
  }

 private:
  FileSystem& files_;
  FileHandle file_;
  Step step_;
  Progress* progress_;
  bool regular_;
  uint64_t offset_ = 0;  // what Read has read
};

// Writes to a file; failures are reported as `step`. Does not own the file. Given the room
// reserved for a temporary file from its start (CreateTemporary), it reserves more ahead of the
// writes once they pass it, a quarter of what was written and at least 64 MiB at a time: a
// result longer than its input (a map's clones, a compressed input) is written into reserved
// room all along, as a file system takes it faster (bench/README.md, "Figures behind the
// code").
class FileSink : public ByteSink {
 public:
  static constexpr uint64_t kNoReserve = UINT64_MAX;

  FileSink(FileSystem& files, FileHandle file, Step step = Step::WriteOutput,
           uint64_t reserved = kNoReserve)
      : files_(files), file_(file), step_(step), reserved_(reserved) {}
  Status Write(std::string_view bytes) override {
    Reserve(bytes.size());
    return files_.Write(file_, bytes, step_);
  }
  Status WriteGathered(std::span<const std::string_view> parts) override {
    size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    Reserve(size);
    return files_.WriteGathered(file_, parts, step_);
  }
  Status End() override { return Status::Ok(); }

 private:
  void Reserve(size_t size) {
    written_ += size;
    if (reserved_ == kNoReserve || written_ <= reserved_) return;
    const uint64_t end = written_ + std::max<uint64_t>(uint64_t{64} << 20, written_ / 4);
    files_.ReserveRoom(file_, reserved_, end - reserved_);
    reserved_ = end;
  }

  FileSystem& files_;
  FileHandle file_;
  Step step_;
  uint64_t reserved_;
  uint64_t written_ = 0;
};
