// The plain byte streams: a file's bytes as they stand, read and written through the platform
// layer. They never change a byte.
#pragma once

#include "byte_stream.hpp"
#include "platform.hpp"

// Reads a file from where it stands; failures are reported as `step`. Does not own the file.
class FileSource : public ByteSource {
 public:
  explicit FileSource(FileHandle file, Step step = Step::ReadInput) : file_(file), step_(step) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    return ReadSome(file_, buffer, capacity, got, step_);
  }

 private:
  FileHandle file_;
  Step step_;
};

// Writes to a file; failures are reported as `step`. Does not own the file.
class FileSink : public ByteSink {
 public:
  explicit FileSink(FileHandle file, Step step = Step::WriteOutput) : file_(file), step_(step) {}
  Status Write(std::string_view bytes) override { return WriteAll(file_, bytes, step_); }
  Status Finish() override { return Status::Ok(); }

 private:
  FileHandle file_;
  Step step_;
};
