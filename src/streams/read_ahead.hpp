// A source that reads ahead of the run's thread: the source below is read on a thread of its own
// into a few blocks, so that its work (the system's copy, decoding, the line rules) runs beside
// the pass that reads from this one. It hands out the same bytes in the same order, at most one
// block's worth a call. A failure of the source below is reported once every byte before it has
// been handed out, and by every call after; nothing is read below after a failure or the end.
// Destroyed early (a run that failed elsewhere), it stops once the read in progress returns, so
// the source below must be one whose reads always return, a file rather than a pipe.
#pragma once

#include <memory>

#include "streams/byte_stream.hpp"

std::unique_ptr<ByteSource> MakeReadAheadSource(ByteSource& source, size_t block_size);
