#include "streams/read_ahead.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "work/ahead_stage.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Blocks read and not yet handed out: enough to ride out an uneven pass.
constexpr size_t kMostReady = 4;

// Copies `size` bytes with stores that bypass this core's cache, where the processor has them.
// A block handed out is read on the run's thread and then comes back to be filled again; filled
// through the cache, each of its lines would first have to be taken back from the other core.
// So the source below writes into a buffer of this thread's own, which stays in its cache, and
// the bytes go over with one streaming copy.
void CopyPastTheCache(char* to, const char* from, size_t size) {
  size_t i = 0;
#if defined(__SSE2__)
  // The streaming stores need 16-byte alignment of what they write.
  i = std::min(size, static_cast<size_t>((16 - reinterpret_cast<uintptr_t>(to) % 16) % 16));
  std::memcpy(to, from, i);
  for (; i + 64 <= size; i += 64) {
    for (size_t k = 0; k < 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + k));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + k), v);
    }
  }
  // They are ordered with nothing else: done before the block is handed over.
  _mm_sfence();
#endif
  std::memcpy(to + i, from + i, size - i);
}

// A block read below, with room before and after it for a borrower (ByteSource::Lend).
struct ReadBlock {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;  // 0: the end, with the status of the read that met it
  Status status;
};

class ReadAheadSource : public ByteSource {
 public:
  ReadAheadSource(ByteSource& source, size_t block_size)
      : source_(source),
        block_size_(block_size),
        staging_(new char[block_size]),
        stage_(kMostReady, [this](ReadBlock& block) { return ReadBelow(block); }) {}

  Status Read(char* buffer, size_t capacity, size_t& got) override {
    got = 0;
    if (done_) return status_;
    if (offset_ == current_->size && !TakeNext()) return status_;
    got = std::min(capacity, current_->size - offset_);
    std::memcpy(buffer, current_->bytes.get() + kLentHeadroom + offset_, got);
    offset_ += got;
    return Status::Ok();
  }

  bool Lends() const override { return true; }
  Status Lend(char*& bytes, size_t& got) override {
    bytes = nullptr;
    got = 0;
    if (done_ || !TakeNext()) return status_;
    bytes = current_->bytes.get() + kLentHeadroom;
    got = current_->size;
    offset_ = current_->size;
    return Status::Ok();
  }

 private:
  // The block handed out last goes back to the stage, and the next one read becomes the
  // current one; false at the end or a failure below, with status_ set.
  bool TakeNext() {
    if (Status s = stage_.Take(current_); !s.ok()) {
      done_ = true;
      status_ = s;
      return false;
    }
    offset_ = 0;
    if (current_->size == 0) {  // the end, or a failure below
      done_ = true;
      status_ = current_->status;
      return false;
    }
    return true;
  }

  // On the stage's thread: the next block from the source below; false at its end.
  bool ReadBelow(ReadBlock& block) {
    if (!block.bytes) block.bytes.reset(new char[kLentHeadroom + block_size_ + kLentPadding]);
    block.status = source_.Read(staging_.get(), block_size_, block.size);
    if (!block.status.ok()) block.size = 0;
    CopyPastTheCache(block.bytes.get() + kLentHeadroom, staging_.get(), block.size);
    return block.size > 0;
  }

  ByteSource& source_;
  const size_t block_size_;
  // The stage's thread alone: where the source below is read before its bytes are handed over.
  const std::unique_ptr<char[]> staging_;
  // The run's thread alone: the block being handed out (an empty one before the first).
  std::unique_ptr<ReadBlock> current_ = std::make_unique<ReadBlock>();
  size_t offset_ = 0;
  bool done_ = false;
  Status status_;
  AheadStage<ReadBlock> stage_;  // last: its thread reads into the rest
};

}  // namespace

std::unique_ptr<ByteSource> MakeReadAheadSource(ByteSource& source, size_t block_size) {
  return std::make_unique<ReadAheadSource>(source, block_size);
}
