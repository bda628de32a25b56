/*
 * Turns a format into the streams that read or write it, by way of one constant table searched
 * from the top. Input is matched on its leading bytes and output on its name's ending; the
 * resulting format then picks a row, whose function pointers build the stream. Rows with null
 * makers can be recognised and named but not streamed, so CanRewrite has to be asked before
 * TextSource or TextSink. PeekedSource lets the leading bytes be examined and still read
 * afterwards as part of the stream.
 */
#include "codecs/codec.hpp"

#include <algorithm>
#include <cstring>

namespace {

using namespace std::string_view_literals;

// Plain text passes through unchanged.
class PlainSource : public ByteSource {
 public:
  // Keeps a reference only, so `file` must outlive the wrapper.
  explicit PlainSource(ByteSource& file) : file_(file) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    return file_.Read(buffer, capacity, got);
  }
  // Passed on, with ReadAt, so that wrapping a file as plain text does not hide its ability to
  // read at an offset.
  bool ReadsAt() const override { return file_.ReadsAt(); }
  Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) override {
    return file_.ReadAt(offset, buffer, capacity, got);
  }

 private:
  ByteSource& file_;
};

class PlainSink : public ByteSink {
 public:
  explicit PlainSink(ByteSink& file) : file_(file) {}
  Status Write(std::string_view bytes) override { return file_.Write(bytes); }
  Status End() override { return file_.End(); }
  Status Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) override {
    return file_.Hand(buffer, used, size);
  }

 private:
  ByteSink& file_;
};

// The unnamed worker count is there to fit the table's function pointer type; copying needs no
// threads.
std::unique_ptr<ByteSource> MakePlainSource(ByteSource& file, int) {
  return std::make_unique<PlainSource>(file);
}
std::unique_ptr<ByteSink> MakePlainSink(ByteSink& file, int, int) {
  return std::make_unique<PlainSink>(file);
}

// Plain text first: it is what every other file is taken for.
constexpr Codec kCodecs[] = {
    {StreamFormat::Plain, "text", ""sv, ""sv, MakePlainSource, MakePlainSink, 0, nullptr},
    {StreamFormat::Gzip, "gzip", "\x1f\x8b"sv, ".gz"sv, MakeGzipSource, MakeGzipSink, 6, nullptr},
#if TUNEMENDER_WITH_XZ
    {StreamFormat::Xz, "xz", "\xfd\x37\x7a\x58\x5a\x00"sv, ".xz"sv, MakeXzSource, MakeXzSink, 6,
     nullptr},
#else
    {StreamFormat::Xz, "xz", "\xfd\x37\x7a\x58\x5a\x00"sv, ".xz"sv, nullptr, nullptr, 0, nullptr},
#endif
    {StreamFormat::Zstd, "zstd", "\x28\xb5\x2f\xfd"sv, ""sv, nullptr, nullptr, 0, nullptr},
#if TUNEMENDER_WITH_ZIP
    {StreamFormat::Zip, "zip", "\x50\x4b\x03\x04"sv, ""sv, nullptr, nullptr, 0, OpenZipGuide},
#else
    {StreamFormat::Zip, "zip", "\x50\x4b\x03\x04"sv, ""sv, nullptr, nullptr, 0, nullptr},
#endif
    // An empty zip archive is its end record alone; told by the first row of its format.
    {StreamFormat::Zip, "zip", "\x50\x4b\x05\x06"sv, ""sv, nullptr, nullptr, 0, nullptr},
    {StreamFormat::SevenZip, "7z", "\x37\x7a\xbc\xaf\x27\x1c"sv, ""sv, nullptr, nullptr, 0,
     nullptr},
    // bzip2's magic is "BZh" and a digit from 1 to 9: DetectFormat looks at the digit.
    {StreamFormat::Bzip2, "bzip2", "BZh"sv, ""sv, nullptr, nullptr, 0, nullptr},
};

// Folds ASCII capitals in `text` only, so `suffix` must be in lower case: "A.GZ" ends with ".gz",
// but nothing with a capital in its last letters matches ".GZ".
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  return std::equal(text.begin(), text.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

// The first row of a format wins, which matters for zip: its second row has no archive opener.
const Codec& CodecOf(StreamFormat format) {
  for (const Codec& codec : kCodecs) {
    if (codec.format == format) return codec;
  }
  return kCodecs[0];
}

StreamFormat DetectFormat(std::string_view first_bytes) {
  for (const Codec& codec : kCodecs) {
    if (codec.magic.empty() || !first_bytes.starts_with(codec.magic)) continue;
    // The size is tested before the digit is read, as three bytes are enough to match "BZh".
    if (codec.format == StreamFormat::Bzip2 &&
        (first_bytes.size() < 4 || first_bytes[3] < '1' || first_bytes[3] > '9')) {
      continue;
    }
    return codec.format;
  }
  return StreamFormat::Plain;
}

bool CanRewrite(StreamFormat format) {
  const Codec& codec = CodecOf(format);
  return codec.make_source != nullptr && codec.make_sink != nullptr;
}

bool IsReadableArchive(StreamFormat format) {
  return CodecOf(format).open_archive != nullptr;
}

std::string_view FormatName(StreamFormat format) {
  return CodecOf(format).name;
}

StreamFormat FormatOfName(std::string_view path) {
  for (const Codec& codec : kCodecs) {
    // An empty suffix would match every name, so those rows are skipped. ".xz" is matched even
    // where the build has no xz makers.
    if (!codec.suffix.empty() && EndsWithIgnoringCase(path, codec.suffix)) return codec.format;
  }
  return StreamFormat::Plain;
}

std::unique_ptr<ByteSource> TextSource(StreamFormat format, ByteSource& file, int workers) {
  return CodecOf(format).make_source(file, workers);
}

std::unique_ptr<ByteSink> TextSink(StreamFormat format, ByteSink& file, int level, int workers) {
  const Codec& codec = CodecOf(format);
  // Level 0 is passed on as given; only a negative one selects the row's own.
  return codec.make_sink(file, level < 0 ? codec.level : level, workers);
}

Status PeekedSource::Peek() {
  // A read may bring fewer bytes than asked for, so it repeats; only a read of zero bytes means
  // the end.
  while (size_ < wanted_) {
    size_t got = 0;
    if (Status s = file_.Read(peeked_ + size_, wanted_ - size_, got); !s.ok()) return s;
    if (got == 0) break;
    size_ += got;
  }
  return Status::Ok();
}

Status PeekedSource::Read(char* buffer, size_t capacity, size_t& got) {
  // Nothing peeked is left, or Peek was never called: read straight from the file.
  if (handed_ == size_) return file_.Read(buffer, capacity, got);
  // The peeked bytes first, and as much of the file after them as fits: the first block is not
  // cut short.
  const size_t take = std::min(capacity, size_ - handed_);
  std::memcpy(buffer, peeked_ + handed_, take);
  handed_ += take;
  size_t more = 0;
  // With 6 bytes peeked and a capacity of 4, the first call hands out 4 and leaves the file alone;
  // the next takes the other 2 and asks the file for 2 more.
  if (take < capacity) {
    if (Status s = file_.Read(buffer + take, capacity - take, more); !s.ok()) return s;
  }
  got = take + more;
  return Status::Ok();
}
