// The gzip streams (zlib): a source that inflates a gzip file, every member in order, and a sink
// that deflates into one gzip member. They change no byte of the text and know nothing of lines.
#pragma once

#include <zlib.h>

#include <memory>

#include "byte_stream.hpp"

// Inflates the gzip data read from `compressed`: member after member, until the file ends at a
// member's end. A truncated member, a bad CRC or length, or anything but another member after a
// member fails with Decompress and error 0; it is never taken for the end.
class GzipSource : public ByteSource {
 public:
  explicit GzipSource(ByteSource& compressed);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  ByteSource& compressed_;
  z_stream z_{};
  std::unique_ptr<char[]> input_;
  bool input_ended_ = false;  // `compressed_` has no more bytes
  bool member_ended_ = false;
  bool finished_ = false;
  Status status_;
};

// Deflates what is written into one gzip member at `level` and writes it to `file`; Finish
// writes the member's last block and trailer.
class GzipSink : public ByteSink {
 public:
  explicit GzipSink(ByteSink& file, int level = 6);
  ~GzipSink() override;
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  Status Write(std::string_view bytes) override;
  Status Finish() override;

 private:
  Status Deflate(int flush);

  ByteSink& file_;
  z_stream z_{};
  std::unique_ptr<char[]> output_;
  Status status_;
};
