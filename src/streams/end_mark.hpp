// The first 0x1A byte of a text ends it, by the line rules: what stood after it is not copied.
// When that is more than line ends (a DOS end-of-file mark before the last LF is harmless; one
// inside a comment cuts the guide short), the run must say so, and must not put the shortened
// result in the place of a whole file.
#pragma once

#include <cstdint>
#include <string_view>

#include "streams/byte_stream.hpp"

struct EndMark {
  bool met = false;          // a 0x1A ended the text
  uint64_t bytes_after = 0;  // what followed it, to the text's end
  bool lost_text = false;    // some of it was more than CR and LF bytes

  // Counts `bytes`, which followed the mark.
  void CountAfter(std::string_view bytes);
};

// Reads `source` to its end, counting what it gives as bytes after the mark.
Status CountRestAfterMark(ByteSource& source, EndMark& mark);

// Reads the whole text of `source`: its first 0x1A, if any, and what follows it.
Status FindEndMark(ByteSource& source, EndMark& mark);
