// A source that reads ahead of the run's thread: the source below is read on a thread of its own
// into a few blocks, so that its work (the system's copy, decoding, the line rules) runs beside
// the pass that reads from this one. It hands out the same bytes in the same order, at most one
// block's worth a call. A failure of the source below is reported once every byte before it has
// been handed out, and by every call after; nothing is read below after a failure or the end.
// Destroyed early (a run that failed elsewhere), it stops once the read in progress returns, so
// the source below must be one whose reads always return, a file rather than a pipe.
//
// A pass that keeps its own window of text may take the blocks whole instead (TakeBlock), and so
// spare itself a copy of every byte: each buffer has room before the block's bytes, where the
// pass puts the few bytes it still holds from the block before, and a little after them.
#pragma once

#include <memory>

#include "byte_stream.hpp"

class BlockSource : public ByteSource {
 public:
  static constexpr size_t kFront = 16 * 1024;  // room before a block's bytes
  static constexpr size_t kBack = 128;         // room after them

  // Hands over the next block: `next` becomes its buffer, its bytes at [kFront, kFront + got),
  // the buffer kFront + block_size() + kBack long; got 0 at the end or on a failure, reported
  // as Read reports them. `give_back` is a buffer an earlier call handed over, or null; it is
  // reused. A source is read by TakeBlock alone or by Read alone.
  virtual Status TakeBlock(std::unique_ptr<char[]> give_back, std::unique_ptr<char[]>& next,
                           size_t& got) = 0;
  virtual size_t block_size() const = 0;
};

std::unique_ptr<BlockSource> MakeReadAheadSource(ByteSource& source, size_t block_size);
