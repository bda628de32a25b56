// The formats a guide file may come in: told by the input's first bytes and by the output's file
// name, and the stream that reads or writes each. It decides the format; the streams do the work.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "byte_stream.hpp"

enum class StreamFormat { Plain, Gzip, Xz, Zstd, Bzip2, Zip, SevenZip };

// How many bytes DetectFormat needs to tell every format apart.
constexpr size_t kFormatMagicSize = 6;

// The format whose magic number `first_bytes` (the first bytes of the file, up to
// kFormatMagicSize) begins with; Plain for everything else, a short or empty file included.
StreamFormat DetectFormat(std::string_view first_bytes);

// True for the formats this tool reads and writes: Plain, Gzip and, where the build has it, Xz.
bool CanRewrite(StreamFormat format);

// The format's name as messages give it: "gzip", "xz", "zstd", "bzip2", "zip", "7z", "text".
std::string_view FormatName(StreamFormat format);

// The output format a file name asks for: Gzip for a name ending in ".gz", Xz for ".xz" (ASCII
// letters in any case), Plain for every other name.
StreamFormat FormatOfName(std::string_view path);

// Reads the first bytes of `file` (fewer only at its end) for DetectFormat; Read then hands
// them out again before the rest of the file.
class PeekedSource : public ByteSource {
 public:
  explicit PeekedSource(ByteSource& file) : file_(file) {}
  // Reads until kFormatMagicSize bytes are there or the file ends.
  Status Peek();
  std::string_view peeked() const { return std::string_view(peeked_, size_ - handed_); }

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  ByteSource& file_;
  char peeked_[kFormatMagicSize] = {};
  size_t size_ = 0;
  size_t handed_ = 0;
};

// The source of the text of a file in `format` (one CanRewrite takes) that reads from `file`.
std::unique_ptr<ByteSource> TextSource(StreamFormat format, ByteSource& file);

// The sink that writes text in `format` (one CanRewrite takes) to `file`.
std::unique_ptr<ByteSink> TextSink(StreamFormat format, ByteSink& file);
