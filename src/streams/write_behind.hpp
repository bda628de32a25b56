// A sink that writes behind the run's thread: the blocks handed to it go to the file below in
// order on a thread of its own, so that the system's copy of one block runs beside the pass
// over the next. A failure of the file below is reported by the next call after it, and every
// later call fails again; nothing is written after a failure. End waits for every block, then
// ends the file below. Destroyed early (a run that failed elsewhere), it stops without writing
// the blocks still waiting.
#pragma once

#include <memory>

#include "streams/byte_stream.hpp"

std::unique_ptr<ByteSink> MakeWriteBehindSink(ByteSink& file);
