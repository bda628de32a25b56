// What the line reader and the line writer agree on, and nothing more: lines are copied from the
// reader's block into the writer's buffer in whole steps of kCopyStep bytes, so each has that
// much room past its end, which such a copy may read or overwrite. The line rules as a stream
// (line_ends.cpp) copy from their block so too.
#pragma once

#include <cstddef>
#include <cstring>

constexpr size_t kCopyStep = 32;

// Copies `count` bytes in whole steps of kCopyStep: it may read and write up to kCopyStep - 1
// bytes past the end of either side. A fixed-size memcpy compiles to a few vector moves, where a
// call to memcpy for a line of a few dozen bytes costs more than the copy.
inline void CopyInSteps(char* to, const char* from, size_t count) {
  for (size_t i = 0; i < count; i += kCopyStep) std::memcpy(to + i, from + i, kCopyStep);
}
