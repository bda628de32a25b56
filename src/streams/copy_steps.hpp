// How the hot paths copy bytes. Lines are copied from the line reader's block into the line
// writer's buffer in whole steps of kCopyStep bytes, so each has that much room past its end,
// which such a copy may read or overwrite; the line rules as a stream (line_ends.cpp) copy from
// their block so too. Pieces of a few bytes, from anywhere, are copied by CopyFew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t kCopyStep = 32;

// Copies `count` bytes in whole steps of kCopyStep: it may read and write up to kCopyStep - 1
// bytes past the end of either side. A fixed-size memcpy compiles to a few vector moves, where a
// call to memcpy for a line of a few dozen bytes costs more than the copy.
inline void CopyInSteps(char* to, const char* from, size_t count) {
  for (size_t i = 0; i < count; i += kCopyStep) std::memcpy(to + i, from + i, kCopyStep);
}

namespace copy_steps_detail {

// The `count` bytes (sizeof(Word) to twice that) as a head and a tail that may overlap.
template <typename Word>
inline void CopyHeadAndTail(char* to, const char* from, size_t count) {
  Word head, tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + count - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + count - sizeof(Word), &tail, sizeof(Word));
}

}  // namespace copy_steps_detail

// Copies `count` bytes, never reading or writing past either end: up to 16 by two loads that may
// overlap (an id, a line end: a call to memcpy for those costs more than the copy), more by
// memcpy.
inline void CopyFew(char* to, const char* from, size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    copy_steps_detail::CopyHeadAndTail<uint64_t>(to, from, count);
  } else if (count >= 4) {
    copy_steps_detail::CopyHeadAndTail<uint32_t>(to, from, count);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}
