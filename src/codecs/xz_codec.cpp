// The xz codec (liblzma): a source that decompresses an xz file, every stream in order, and a
// sink that compresses into one xz stream with a CRC64 check; with workers, liblzma's own
// threaded encoder (blocks of kBlockSize) and decoder (for files of several blocks). They change no
// byte of the text and know nothing of lines.

#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "codecs/codec.hpp"

namespace {

constexpr size_t kBufferSize = kTextBlock;
// With workers, the encoder cuts the text into blocks of this size, each compressed on its own
// (larger blocks compress better, smaller ones keep memory down), and takes no more workers than
// fit in kMostMemory; the decoder gives each block of a multi-block file to a worker while that
// fits in kMostDecoderMemory, which leaves the rest of the run's 256 MiB to its buffers, and
// decodes on one thread otherwise (and always where the text goes back into xz: the run's
// files then decode it with one worker). The workers' dictionary is kWorkerDictionary, not the
// preset's 8 MiB: half the encoder's memory, so three workers fit where two did, and blocks of
// 10 MiB with it compress a guide a little better than blocks of 8 MiB with the preset's (its
// repeats lie close together).
constexpr uint64_t kBlockSize = uint64_t{10} << 20;
constexpr uint32_t kWorkerDictionary = uint32_t{4} << 20;
constexpr uint64_t kMostMemory = uint64_t{256} << 20;
constexpr uint64_t kMostDecoderMemory = uint64_t{200} << 20;

// What a failed liblzma call means for the run: memory, or damaged data.
Status Failure(lzma_ret result, Step step) {
  if (result == LZMA_MEM_ERROR || result == LZMA_MEMLIMIT_ERROR) {
    return Status::Failed(step, ENOMEM);
  }
  return Status::Failed(step, step == Step::Decompress ? 0 : EINVAL);
}

// Decompresses the xz data read from `compressed`: stream after stream (with the padding the
// format allows between them) until the file ends at a stream's end. A truncated stream, a bad
// check or index, or anything but another stream after a stream fails with Decompress and error
// 0; it is never taken for the end.
class XzSource : public ByteSource {
 public:
  XzSource(ByteSource& compressed, int workers);
  ~XzSource() override;
  XzSource(const XzSource&) = delete;
  XzSource& operator=(const XzSource&) = delete;

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  CompressedInput input_;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
  bool finished_ = false;
  Status status_;
};

// Compresses what is written into one xz stream at `preset` with a CRC64 check and writes it to
// `file`; End writes the stream's end.
class XzSink : public ByteSink {
 public:
  XzSink(ByteSink& file, uint32_t preset, int workers);
  ~XzSink() override;
  XzSink(const XzSink&) = delete;
  XzSink& operator=(const XzSink&) = delete;

  Status Write(std::string_view bytes) override;
  Status End() override;

 private:
  Status Code(lzma_action action);

  ByteSink& file_;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
  std::unique_ptr<uint8_t[]> output_;
  Status status_;
};

XzSource::XzSource(ByteSource& compressed, int workers) : input_(compressed) {
  lzma_ret result = LZMA_OK;
#if LZMA_VERSION >= 50040000
  if (workers > 1) {
    lzma_mt mt{};
    mt.flags = LZMA_CONCATENATED;
    mt.threads = static_cast<uint32_t>(workers);
    mt.memlimit_threading = kMostDecoderMemory;
    mt.memlimit_stop = UINT64_MAX;
    result = lzma_stream_decoder_mt(&lzma_, &mt);
  } else {
    result = lzma_stream_decoder(&lzma_, UINT64_MAX, LZMA_CONCATENATED);
  }
#else
  (void)workers;
  result = lzma_stream_decoder(&lzma_, UINT64_MAX, LZMA_CONCATENATED);
#endif
  if (result != LZMA_OK) status_ = Failure(result, Step::Decompress);
}

XzSource::~XzSource() {
  lzma_end(&lzma_);
}

Status XzSource::Read(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (!status_.ok() || finished_) return status_;
  lzma_.next_out = reinterpret_cast<uint8_t*>(buffer);
  lzma_.avail_out = capacity;
  // Until some text comes out: headers and indexes yield none.
  while (lzma_.avail_out == capacity) {
    if (Status s = input_.Refill(lzma_.next_in, lzma_.avail_in); !s.ok()) return status_ = s;
    // At the end of the file the decoder must find the end of a stream there.
    const lzma_ret result = lzma_code(&lzma_, input_.ended() ? LZMA_FINISH : LZMA_RUN);
    if (result == LZMA_STREAM_END) {
      finished_ = true;
      break;
    }
    if (result != LZMA_OK) return status_ = Failure(result, Step::Decompress);
  }
  got = capacity - lzma_.avail_out;
  return status_;
}

XzSink::XzSink(ByteSink& file, uint32_t preset, int workers)
    : file_(file), output_(new uint8_t[kBufferSize]) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, preset)) {  // true: no such preset
    status_ = Failure(LZMA_OPTIONS_ERROR, Step::Compress);
    return;
  }
  options.dict_size = std::min(options.dict_size, kWorkerDictionary);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_mt mt{};
  mt.threads = static_cast<uint32_t>(std::max(workers, 1));
  mt.block_size = kBlockSize;
  mt.filters = filters;
  mt.check = LZMA_CHECK_CRC64;
  while (mt.threads > 1 && lzma_stream_encoder_mt_memusage(&mt) > kMostMemory) --mt.threads;
  // One worker: one block, as a single-threaded encoder writes it.
  const lzma_ret result = mt.threads > 1 ? lzma_stream_encoder_mt(&lzma_, &mt)
                                         : lzma_easy_encoder(&lzma_, preset, LZMA_CHECK_CRC64);
  if (result != LZMA_OK) status_ = Failure(result, Step::Compress);
  lzma_.next_out = output_.get();
  lzma_.avail_out = kBufferSize;
}

XzSink::~XzSink() {
  lzma_end(&lzma_);
}

// Runs the encoder over the pending input, writing out every full output buffer; with
// LZMA_FINISH, until the stream is complete, then writes out the rest.
Status XzSink::Code(lzma_action action) {
  for (;;) {
    const lzma_ret result = lzma_code(&lzma_, action);
    if (result != LZMA_OK && result != LZMA_STREAM_END) {
      return status_ = Failure(result, Step::Compress);
    }
    const bool full = lzma_.avail_out == 0;
    const bool done =
        action == LZMA_FINISH ? result == LZMA_STREAM_END : lzma_.avail_in == 0 && !full;
    if (full || (done && action == LZMA_FINISH)) {
      const size_t used = kBufferSize - lzma_.avail_out;
      if (Status s = file_.Write(std::string_view(reinterpret_cast<char*>(output_.get()), used));
          !s.ok()) {
        return status_ = s;
      }
      lzma_.next_out = output_.get();
      lzma_.avail_out = kBufferSize;
    }
    if (done) return status_;
  }
}

Status XzSink::Write(std::string_view bytes) {
  if (!status_.ok() || bytes.empty()) return status_;
  lzma_.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  lzma_.avail_in = bytes.size();
  return Code(LZMA_RUN);
}

Status XzSink::End() {
  if (!status_.ok()) return status_;
  lzma_.avail_in = 0;
  if (Status s = Code(LZMA_FINISH); !s.ok()) return s;
  return file_.End();
}

}  // namespace

std::unique_ptr<ByteSource> MakeXzSource(ByteSource& compressed, int workers) {
  return std::make_unique<XzSource>(compressed, workers);
}

std::unique_ptr<ByteSink> MakeXzSink(ByteSink& file, int level, int workers) {
  return std::make_unique<XzSink>(file, static_cast<uint32_t>(level), workers);
}
