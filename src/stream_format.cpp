/*
 * Recognises a file's format from its opening bytes or its name, and wraps the raw file in a
 * source or sink of plain text. PeekedSource lets a caller show the opening bytes to DetectFormat
 * and still read the file from its start. TextSource and TextSink then choose the wrapper. The
 * plain wrappers and PeekedSource keep only a reference, so the file must outlive them.
 */
#include "stream_format.hpp"

#include <algorithm>
#include <cstring>

#include "gzip_stream.hpp"
#include "xz_codec.hpp"

namespace {

struct Magic {
  std::string_view bytes;
  StreamFormat format;
};

using namespace std::string_view_literals;

// The sv suffix keeps the full length of an entry that holds a zero byte, where a conversion from
// a plain literal would stop at it. No entry begins with another, so their order does not matter.
constexpr Magic kMagics[] = {
    {"\x1f\x8b"sv, StreamFormat::Gzip},
    {"\xfd\x37\x7a\x58\x5a\x00"sv, StreamFormat::Xz},
    {"\x28\xb5\x2f\xfd"sv, StreamFormat::Zstd},
    {"\x50\x4b\x03\x04"sv, StreamFormat::Zip},
    {"\x37\x7a\xbc\xaf\x27\x1c"sv, StreamFormat::SevenZip},
};

// Only `text` is lowered, so `suffix` must be given in lower case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  return std::equal(text.begin(), text.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Passes the text through unchanged, as a plain file holds it.
class PlainSink : public ByteSink {
 public:
  explicit PlainSink(ByteSink& file) : file_(file) {}
  Status Write(std::string_view bytes) override { return file_.Write(bytes); }
  Status Finish() override { return file_.Finish(); }

 private:
  ByteSink& file_;
};

class PlainSource : public ByteSource {
 public:
  explicit PlainSource(ByteSource& file) : file_(file) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    return file_.Read(buffer, capacity, got);
  }

 private:
  ByteSource& file_;
};

}  // namespace

StreamFormat DetectFormat(std::string_view first_bytes) {
  for (const Magic& magic : kMagics) {
    if (first_bytes.starts_with(magic.bytes)) return magic.format;
  }
  // bzip2: "BZh" and the block size, a digit from 1 to 9.
  if (first_bytes.size() >= 4 && first_bytes.starts_with("BZh") && first_bytes[3] >= '1' &&
      first_bytes[3] <= '9') {
    return StreamFormat::Bzip2;
  }
  return StreamFormat::Plain;
}

bool CanRewrite(StreamFormat format) {
  return format == StreamFormat::Plain || format == StreamFormat::Gzip ||
         (format == StreamFormat::Xz && HaveXz());
}

std::string_view FormatName(StreamFormat format) {
  switch (format) {
    case StreamFormat::Plain:
      return "text";
    case StreamFormat::Gzip:
      return "gzip";
    case StreamFormat::Xz:
      return "xz";
    case StreamFormat::Zstd:
      return "zstd";
    case StreamFormat::Bzip2:
      return "bzip2";
    case StreamFormat::Zip:
      return "zip";
    case StreamFormat::SevenZip:
      return "7z";
  }
  return "text";
}

StreamFormat FormatOfName(std::string_view path) {
  if (EndsWithIgnoringCase(path, ".gz")) return StreamFormat::Gzip;
  if (EndsWithIgnoringCase(path, ".xz")) return StreamFormat::Xz;
  return StreamFormat::Plain;
}

// A read may return fewer bytes than asked, hence the loop: 2 bytes, then 4, make up the 6. Zero
// bytes means the end, and a shorter file just leaves size_ smaller.
Status PeekedSource::Peek() {
  while (size_ < kFormatMagicSize) {
    size_t got = 0;
    if (Status s = file_.Read(peeked_ + size_, kFormatMagicSize - size_, got); !s.ok()) return s;
    if (got == 0) break;
    size_ += got;
  }
  return Status::Ok();
}

Status PeekedSource::Read(char* buffer, size_t capacity, size_t& got) {
  // This also holds when Peek was not called, as both counts are then 0.
  if (handed_ == size_) return file_.Read(buffer, capacity, got);
  // The peeked bytes first, and as much of the file after them as fits: the first block is not
  // cut short.
  const size_t take = std::min(capacity, size_ - handed_);
  // With 6 bytes peeked and a capacity of 4, the first call returns 4 without touching the file;
  // the next gives the last 2 and asks the file for 2 more.
  std::memcpy(buffer, peeked_ + handed_, take);
  handed_ += take;
  size_t more = 0;
  if (take < capacity) {
    if (Status s = file_.Read(buffer + take, capacity - take, more); !s.ok()) return s;
  }
  got = take + more;
  return Status::Ok();
}

std::unique_ptr<ByteSource> TextSource(StreamFormat format, ByteSource& file) {
  switch (format) {
    case StreamFormat::Gzip:
      return std::make_unique<GzipSource>(file);
    case StreamFormat::Xz:
      return MakeXzSource(file);
    // Zstd, Bzip2, Zip and SevenZip would land here too and pass through still compressed, so
    // CanRewrite has to be asked first.
    default:
      return std::make_unique<PlainSource>(file);
  }
}

std::unique_ptr<ByteSink> TextSink(StreamFormat format, ByteSink& file) {
  switch (format) {
    case StreamFormat::Gzip:
      return std::make_unique<GzipSink>(file);
    case StreamFormat::Xz:
      return MakeXzSink(file);
    default:
      return std::make_unique<PlainSink>(file);
  }
}
