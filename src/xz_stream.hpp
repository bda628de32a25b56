// The xz streams (liblzma): a source that decompresses an xz file, every stream in order, and a
// sink that compresses into one xz stream with a CRC64 check. They change no byte of the text and
// know nothing of lines.
#pragma once

#include <lzma.h>

#include <memory>

#include "byte_stream.hpp"

// Decompresses the xz data read from `compressed`: stream after stream (with the padding the
// format allows between them) until the file ends at a stream's end. A truncated stream, a bad
// check or index, or anything but another stream after a stream fails with Decompress and error
// 0; it is never taken for the end.
class XzSource : public ByteSource {
 public:
  explicit XzSource(ByteSource& compressed);
  ~XzSource() override;
  XzSource(const XzSource&) = delete;
  XzSource& operator=(const XzSource&) = delete;

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  ByteSource& compressed_;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
  std::unique_ptr<uint8_t[]> input_;
  bool input_ended_ = false;
  bool finished_ = false;
  Status status_;
};

// Compresses what is written into one xz stream at `preset` with a CRC64 check and writes it to
// `file`; Finish writes the stream's end.
class XzSink : public ByteSink {
 public:
  explicit XzSink(ByteSink& file, uint32_t preset = 6);
  ~XzSink() override;
  XzSink(const XzSink&) = delete;
  XzSink& operator=(const XzSink&) = delete;

  Status Write(std::string_view bytes) override;
  Status Finish() override;

 private:
  Status Code(lzma_action action);

  ByteSink& file_;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
  std::unique_ptr<uint8_t[]> output_;
  Status status_;
};
