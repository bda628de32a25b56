// The gzip writer with workers: one gzip member, its deflate data made in blocks side by side,
// as pigz makes it. Each block is deflated on its own by a worker, with the 32 KiB of text
// before it as dictionary (so matches reach back across blocks as in one stream), and ended
// with a sync flush (an empty stored block, which leaves the data byte-aligned) or, for the
// last, as the final block; the blocks' CRCs are combined into the member's. The caller's thread
// writes every block in order, so a failing write is reported where every other write failure
// is; a worker's only failure is deflate's own (memory), reported as Compress.

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "codecs/codec.hpp"
#include "work/ordered_pool.hpp"
#include "work/spare_list.hpp"

namespace {

constexpr size_t kWindow = 32 * 1024;  // deflate's reach back, and the dictionary's size

// One block's work: its text and dictionary in, its deflate data and CRC out.
struct Job {
  std::string text, dictionary;
  bool last = false;
  std::string deflated;
  uLong crc = 0;
  bool failed = false;
};

// A worker's deflate stream (raw deflate, no header), made once and reset for every block.
class Deflater {
 public:
  explicit Deflater(int level) {
    ready_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Deflates `job`: its text after its dictionary, ended as the final block or byte-aligned.
  void Run(Job& job) {
    job.crc = crc32(0L, reinterpret_cast<const Bytef*>(job.text.data()),
                    static_cast<uInt>(job.text.size()));
    if (!ready_ || deflateReset(&z_) != Z_OK) {
      job.failed = true;
      return;
    }
    if (!job.dictionary.empty()) {
      deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(job.dictionary.data()),
                           static_cast<uInt>(job.dictionary.size()));
    }
    // Room for text that does not compress, and the flush's empty stored block.
    job.deflated.resize(deflateBound(&z_, static_cast<uLong>(job.text.size())) + 16);
    z_.next_in = reinterpret_cast<Bytef*>(job.text.data());
    z_.avail_in = static_cast<uInt>(job.text.size());
    z_.next_out = reinterpret_cast<Bytef*>(job.deflated.data());
    z_.avail_out = static_cast<uInt>(job.deflated.size());
    const int result = deflate(&z_, job.last ? Z_FINISH : Z_SYNC_FLUSH);
    job.failed = job.last ? result != Z_STREAM_END : result != Z_OK || z_.avail_in != 0;
    job.deflated.resize(job.deflated.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

class ParallelGzipSink : public ByteSink {
 public:
  ParallelGzipSink(ByteSink& file, int level, int workers, size_t block)
      : file_(file),
        level_(level),
        block_(std::max<size_t>(block, 1)),
        most_in_flight_(static_cast<size_t>(workers) * 4),
        pool_(OrderedPool<Job>::Feed::Submitted, {workers, 0, 1},
              [this](uint64_t, Job& job) { return Deflate(job); }) {}

  Status Write(std::string_view bytes) override {
    if (!status_.ok()) return status_;
    if (!header_written_) {
      // A gzip header as zlib writes it: no name, no time, the level's hint, Unix.
      const char xfl = level_ == 9 ? '\x02' : level_ == 1 ? '\x04' : '\0';
      const std::string header = std::string("\x1f\x8b\x08\0\0\0\0\0", 8) + xfl + '\x03';
      if (Status s = file_.Write(header); !s.ok()) return status_ = s;
      header_written_ = true;
    }
    while (!bytes.empty()) {
      const size_t take = std::min(bytes.size(), block_ - pending_.size());
      pending_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending_.size() == block_) {
        if (Status s = Submit(false); !s.ok()) return s;
      }
    }
    return status_;
  }

  Status End() override {
    if (!status_.ok()) return status_;
    if (!header_written_) {
      if (Status s = Write(std::string_view()); !s.ok()) return s;
    }
    if (Status s = Submit(true); !s.ok()) return s;
    while (pool_.InFlight() > 0) {
      if (Status s = WriteNext(); !s.ok()) return s;
    }
    if (Status s = pool_.Stop(); !s.ok()) return status_ = s;
    // The trailer: the CRC of the whole text and its length modulo 2^32, both little-endian.
    std::string trailer(8, '\0');
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<char>((crc_ >> (8 * i)) & 0xff);
      trailer[4 + i] = static_cast<char>((length_ >> (8 * i)) & 0xff);
    }
    if (Status s = file_.Write(trailer); !s.ok()) return status_ = s;
    return status_ = file_.End();
  }

 private:
  // Hands the pending text to the workers as a block, with the 32 KiB before it; writes what
  // is done, waiting while too many blocks are in flight.
  Status Submit(bool last) {
    std::unique_ptr<Job> job = pool_.Blank();
    job->text.swap(pending_);
    pending_.clear();
    job->dictionary = window_;
    job->last = last;
    window_.append(job->text.size() > kWindow
                       ? std::string_view(job->text).substr(job->text.size() - kWindow)
                       : std::string_view(job->text));
    if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
    if (Status s = pool_.Submit(std::move(job)); !s.ok()) return status_ = s;
    while (pool_.InFlight() >= most_in_flight_ || pool_.NextDone()) {
      if (Status s = WriteNext(); !s.ok()) return s;
    }
    return status_;
  }

  // Writes the oldest block, waiting for it.
  Status WriteNext() {
    if (Status s = pool_.Take(taken_); !s.ok()) return status_ = s;
    const Job& job = *taken_;
    if (job.failed) return status_ = Status::Failed(Step::Compress, ENOMEM);
    crc_ = crc32_combine(crc_, job.crc, static_cast<z_off_t>(job.text.size()));
    length_ += job.text.size();
    if (Status s = file_.Write(job.deflated); !s.ok()) return status_ = s;
    return status_;
  }

  // On a worker: deflates `job` with a deflate stream of that worker's own.
  // A stream is made once for each worker that runs at the same time, and kept.
  bool Deflate(Job& job) {
    std::unique_ptr<Deflater> deflater =
        deflaters_.TakeOr([&] { return std::make_unique<Deflater>(level_); });
    deflater->Run(job);
    deflaters_.Put(std::move(deflater));
    return true;
  }

  ByteSink& file_;
  const int level_;
  const size_t block_;
  const size_t most_in_flight_;
  std::string pending_;  // text not yet handed out
  std::string window_;   // the last 32 KiB handed out
  bool header_written_ = false;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  uint64_t length_ = 0;
  Status status_;
  std::unique_ptr<Job> taken_;  // the block written last, to be given back
  SpareList<Deflater> deflaters_;
  OrderedPool<Job> pool_;  // last: its workers stop before the rest goes
};

}  // namespace

std::unique_ptr<ByteSink> MakeParallelGzipSink(ByteSink& file, int level, int workers,
                                               size_t block) {
  return std::make_unique<ParallelGzipSink>(file, level, workers, block);
}
