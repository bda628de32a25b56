// The plain byte streams: a file's bytes as they stand, read and written through the file
// system. They never change a byte.
#pragma once

#include "files/progress.hpp"
#include "platform/file_system.hpp"
#include "streams/byte_stream.hpp"

// Reads a file from where it stands; failures are reported as `step`. Does not own the file.
// With `progress`, every block read counts there. A `regular` file, read from its start, may be
// read at any offset too, unless the progress is shown, which counts the reads in order.
class FileSource : public ByteSource {
 public:
  FileSource(FileSystem& files, FileHandle file, Step step = Step::ReadInput,
             Progress* progress = nullptr, bool regular = false)
      : files_(files), file_(file), step_(step), progress_(progress), regular_(regular) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    Status s = files_.Read(file_, buffer, capacity, got, step_);
    if (s.ok() && progress_ != nullptr) s = progress_->Add(got);
    return s;
  }
  bool ReadsAt() const override { return regular_ && progress_ == nullptr; }
  Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) override {
    return files_.ReadAt(file_, offset, buffer, capacity, got, step_);
  }

 private:
  FileSystem& files_;
  FileHandle file_;
  Step step_;
  Progress* progress_;
  bool regular_;
};

// Writes to a file; failures are reported as `step`. Does not own the file.
class FileSink : public ByteSink {
 public:
  FileSink(FileSystem& files, FileHandle file, Step step = Step::WriteOutput)
      : files_(files), file_(file), step_(step) {}
  Status Write(std::string_view bytes) override { return files_.Write(file_, bytes, step_); }
  Status WriteGathered(std::span<const std::string_view> parts) override {
    return files_.WriteGathered(file_, parts, step_);
  }
  Status End() override { return Status::Ok(); }

 private:
  FileSystem& files_;
  FileHandle file_;
  Step step_;
};
