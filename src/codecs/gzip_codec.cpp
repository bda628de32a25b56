// The gzip codec (zlib): a source that inflates a gzip file, every member in order, and a sink
// that deflates into one gzip member. They change no byte of the text and know nothing of lines.

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "codecs/codec.hpp"
#include "codecs/gzip_members.hpp"

namespace {

constexpr size_t kBufferSize = kTextBlock;
constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer
// zlib counts in 32-bit sizes; larger writes go in pieces.
constexpr size_t kLargestStep = size_t{1} << 30;

Status Corrupt() {
  return Status::Failed(Step::Decompress, 0);
}

// Inflates the gzip data read from `compressed`: member after member, until the file ends at a
// member's end, or in zero bytes after it. A truncated member, a bad CRC or length, or anything
// but another member or zero padding after a member fails with Decompress and error 0; it is
// never taken for the end.
class GzipSource : public ByteSource {
 public:
  explicit GzipSource(ByteSource& compressed);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  CompressedInput input_;
  z_stream z_{};
  bool member_ended_ = false;
  bool zero_padding_ = false;  // zero bytes came after a member: nothing else may follow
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
  Status End() override;

 private:
  Status Deflate(int flush);

  ByteSink& file_;
  z_stream z_{};
  std::unique_ptr<char[]> output_;
  Status status_;
};

GzipSource::GzipSource(ByteSource& compressed) : input_(compressed) {
  if (inflateInit2(&z_, kGzipWindow) != Z_OK) status_ = Status::Failed(Step::Decompress, ENOMEM);
}

GzipSource::~GzipSource() {
  inflateEnd(&z_);
}

Status GzipSource::Read(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (!status_.ok() || finished_) return status_;
  capacity = std::min(capacity, kLargestStep);
  z_.next_out = reinterpret_cast<Bytef*>(buffer);
  z_.avail_out = static_cast<uInt>(capacity);
  // Until some text comes out: a member's header, or the end of a block, may yield none.
  while (z_.avail_out == capacity) {
    if (Status s = input_.Refill(z_.next_in, z_.avail_in); !s.ok()) return status_ = s;
    if (member_ended_) {
      const AfterMember after =
          LookAfterMember(z_.next_in, z_.avail_in, input_.ended(), zero_padding_);
      if (after == AfterMember::End) {
        finished_ = true;
        break;
      }
      if (after == AfterMember::ReadOn) continue;
      if (after == AfterMember::Damage) return status_ = Corrupt();
      inflateReset(&z_);
      member_ended_ = false;
    }
    if (z_.avail_in == 0 && input_.ended()) return status_ = Corrupt();  // a truncated member
    switch (inflate(&z_, Z_NO_FLUSH)) {
      case Z_STREAM_END:
        member_ended_ = true;
        break;
      case Z_OK:
      case Z_BUF_ERROR:  // no progress without more input: read on
        break;
      case Z_MEM_ERROR:
        return status_ = Status::Failed(Step::Decompress, ENOMEM);
      default:  // Z_DATA_ERROR, Z_NEED_DICT: not a gzip member, or a damaged one
        return status_ = Corrupt();
    }
  }
  got = capacity - z_.avail_out;
  return status_;
}

GzipSink::GzipSink(ByteSink& file, int level) : file_(file), output_(new char[kBufferSize]) {
  if (deflateInit2(&z_, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    status_ = Status::Failed(Step::Compress, ENOMEM);
  }
  z_.next_out = reinterpret_cast<Bytef*>(output_.get());
  z_.avail_out = kBufferSize;
}

GzipSink::~GzipSink() {
  deflateEnd(&z_);
}

// Runs deflate over the pending input, writing out every full output buffer; with Z_FINISH, until
// the member is complete, then writes out the rest.
Status GzipSink::Deflate(int flush) {
  for (;;) {
    const int result = deflate(&z_, flush);
    if (result == Z_STREAM_ERROR) return status_ = Status::Failed(Step::Compress, EINVAL);
    const bool full = z_.avail_out == 0;
    const bool done = flush == Z_FINISH ? result == Z_STREAM_END : z_.avail_in == 0 && !full;
    if (full || (done && flush == Z_FINISH)) {
      const size_t used = kBufferSize - z_.avail_out;
      if (Status s = file_.Write(std::string_view(output_.get(), used)); !s.ok()) {
        return status_ = s;
      }
      z_.next_out = reinterpret_cast<Bytef*>(output_.get());
      z_.avail_out = kBufferSize;
    }
    if (done) return status_;
  }
}

Status GzipSink::Write(std::string_view bytes) {
  while (status_.ok() && !bytes.empty()) {
    const size_t step = std::min(bytes.size(), kLargestStep);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(step);
    Deflate(Z_NO_FLUSH);
    bytes.remove_prefix(step);
  }
  return status_;
}

Status GzipSink::End() {
  if (!status_.ok()) return status_;
  z_.avail_in = 0;
  if (Status s = Deflate(Z_FINISH); !s.ok()) return s;
  return file_.End();
}

}  // namespace

std::unique_ptr<ByteSource> MakeZlibGzipSource(ByteSource& compressed) {
  return std::make_unique<GzipSource>(compressed);
}

std::unique_ptr<ByteSource> MakeGzipSource(ByteSource& compressed, int) {
#if TUNEMENDER_WITH_ISAL
  return MakeIsalGzipSource(compressed);
#else
  return MakeZlibGzipSource(compressed);
#endif
}

std::unique_ptr<ByteSink> MakeGzipSink(ByteSink& file, int level, int workers) {
  // One worker: one deflate stream, as before there were workers.
  if (workers > 1) return MakeParallelGzipSink(file, level, workers, kParallelGzipBlock);
  return std::make_unique<GzipSink>(file, level);
}
