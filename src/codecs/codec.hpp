// The formats a guide file may come in, as one table: for each its name, its magic number, the
// file-name suffix that asks for it, and the makers of its streams where the build has them. A
// format is told by the input's first bytes and by the output's file name; the codec files do
// the work (gzip_codec.cpp, xz_codec.cpp), each the only one to include its library's header.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "streams/byte_stream.hpp"

enum class StreamFormat { Plain, Gzip, Xz, Zstd, Bzip2, Zip, SevenZip };

// What opening an archive came to: a source of its guide's text, a refusal (its message, said
// of the guide: "is ..."), or a failure.
struct ArchiveOpen {
  Status failure;
  std::string refusal;
  std::unique_ptr<ByteSource> source;
};

// A row of the table. A format the tool only recognises, to refuse it by name, has no makers.
struct Codec {
  StreamFormat format;
  std::string_view name;    // as messages give it: "gzip", "xz", "zstd", ..., "text"
  std::string_view magic;   // what its files begin with; empty for plain text
  std::string_view suffix;  // the output name's ending that asks for it (any case), or empty
  // The source of the text of a file in this format that reads from `compressed`, and the sink
  // that writes text in this format to `file` at the codec's `level`; each may use up to
  // `workers` threads of its own (1: none beside the caller's).
  std::unique_ptr<ByteSource> (*make_source)(ByteSource& compressed, int workers);
  std::unique_ptr<ByteSink> (*make_sink)(ByteSink& file, int level, int workers);
  int level;  // the level a run writes at
  // An archive read by its path rather than as a stream (zip), or null.
  ArchiveOpen (*open_archive)(const std::string& path);
};

const Codec& CodecOf(StreamFormat format);

// How many bytes DetectFormat needs to tell every format apart.
constexpr size_t kFormatMagicSize = 6;

// The format whose magic number `first_bytes` (the first bytes of the file, up to
// kFormatMagicSize) begins with; Plain for everything else, a short or empty file included.
StreamFormat DetectFormat(std::string_view first_bytes);

// True for the formats this build reads and writes.
bool CanRewrite(StreamFormat format);

// True for a format this build reads as an archive, by the input's path (zip).
bool IsReadableArchive(StreamFormat format);

std::string_view FormatName(StreamFormat format);

// The output format a file name asks for by its suffix; Plain for every other name.
StreamFormat FormatOfName(std::string_view path);

// The source of the text of a file in `format` (one CanRewrite takes) that reads from `file`,
// with up to `workers` threads.
std::unique_ptr<ByteSource> TextSource(StreamFormat format, ByteSource& file, int workers = 1);

// The sink that writes text in `format` (one CanRewrite takes) to `file`, at the codec's level
// or at `level` when one is given, with up to `workers` threads.
std::unique_ptr<ByteSink> TextSink(StreamFormat format, ByteSink& file, int level = -1,
                                   int workers = 1);

// The codecs' makers, each defined in its codec's file (gzip through zlib: every member in order
// in, one member out; xz through liblzma: every stream in order in, one stream with a CRC64
// check out). Damaged data fails with Decompress and error 0, never taken for the end.
std::unique_ptr<ByteSource> MakeGzipSource(ByteSource& compressed, int workers);
// The gzip readers behind MakeGzipSource: ISA-L's inflate where the build has it, zlib's
// elsewhere; the same text and the same reports from either.
std::unique_ptr<ByteSource> MakeZlibGzipSource(ByteSource& compressed);
std::unique_ptr<ByteSource> MakeIsalGzipSource(ByteSource& compressed);
std::unique_ptr<ByteSink> MakeGzipSink(ByteSink& file, int level, int workers);
// The gzip writer behind MakeGzipSink with more than one worker: one member deflated in blocks
// of `block` bytes side by side (parallel_gzip.cpp).
std::unique_ptr<ByteSink> MakeParallelGzipSink(ByteSink& file, int level, int workers,
                                               size_t block);
constexpr size_t kParallelGzipBlock = 256 * 1024;
std::unique_ptr<ByteSource> MakeXzSource(ByteSource& compressed, int workers);
std::unique_ptr<ByteSink> MakeXzSink(ByteSink& file, int level, int workers);
// A zip guide (libzip): the archive must hold one file, not encrypted.
ArchiveOpen OpenZipGuide(const std::string& path);

// The compressed bytes a decoder takes in, read from its file a buffer at a time: one refill for
// every decoder, whatever its library calls the pointer and the count of its input.
class CompressedInput {
 public:
  explicit CompressedInput(ByteSource& file) : file_(file), buffer_(new char[kTextBlock]) {}

  // When the decoder has used up its input (`available` is 0) and the file has more, reads the
  // next buffer and points `next` and `available` at it; a failure to read is never the end.
  template <typename Byte, typename Count>
  Status Refill(Byte*& next, Count& available) {
    if (available != 0 || ended_) return Status::Ok();
    size_t read = 0;
    if (Status s = file_.Read(buffer_.get(), kTextBlock, read); !s.ok()) return s;
    ended_ = read == 0;
    next = reinterpret_cast<Byte*>(buffer_.get());
    available = static_cast<Count>(read);
    return Status::Ok();
  }
  // The file has no more bytes.
  bool ended() const { return ended_; }

 private:
  ByteSource& file_;
  std::unique_ptr<char[]> buffer_;
  bool ended_ = false;
};

// Reads the first bytes of `file` (fewer only at its end) for DetectFormat; Read then hands
// them out again before the rest of the file.
class PeekedSource : public ByteSource {
 public:
  // Peeks at `wanted` bytes (at most kLongestPeek): a format's magic number, or the first bytes of
  // a text.
  static constexpr size_t kLongestPeek = 512;
  explicit PeekedSource(ByteSource& file, size_t wanted = kFormatMagicSize)
      : file_(file), wanted_(std::min(wanted, kLongestPeek)) {}
  // Reads until the bytes wanted are there or the file ends.
  Status Peek();
  std::string_view peeked() const { return std::string_view(peeked_, size_ - handed_); }

  Status Read(char* buffer, size_t capacity, size_t& got) override;
  // What was peeked is still where it stood in the source.
  bool ReadsAt() const override { return file_.ReadsAt(); }
  Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) override {
    return file_.ReadAt(offset, buffer, capacity, got);
  }

 private:
  ByteSource& file_;
  size_t wanted_;
  char peeked_[kLongestPeek] = {};
  size_t size_ = 0;
  size_t handed_ = 0;
};
