// The plain byte streams: a file's bytes as they stand, read and written through the file
// system. They never change a byte.
#pragma once

#include "byte_stream.hpp"
#include "file_system.hpp"
#include "progress.hpp"

// Reads a file from where it stands; failures are reported as `step`. Does not own the file.
// With `progress`, every block read counts there.
class FileSource : public ByteSource {
 public:
  FileSource(FileSystem& files, FileHandle file, Step step = Step::ReadInput,
             Progress* progress = nullptr)
      : files_(files), file_(file), step_(step), progress_(progress) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    Status s = files_.Read(file_, buffer, capacity, got, step_);
    if (s.ok() && progress_ != nullptr) s = progress_->Add(got);
    return s;
  }

 private:
  FileSystem& files_;
  FileHandle file_;
  Step step_;
  Progress* progress_;
};

// Writes to a file; failures are reported as `step`. Does not own the file.
class FileSink : public ByteSink {
 public:
  FileSink(FileSystem& files, FileHandle file, Step step = Step::WriteOutput)
      : files_(files), file_(file), step_(step) {}
  Status Write(std::string_view bytes) override { return files_.Write(file_, bytes, step_); }
  Status End() override { return Status::Ok(); }

 private:
  FileSystem& files_;
  FileHandle file_;
  Step step_;
};
