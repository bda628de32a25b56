// The pass of a merge: several guides' texts (CR LF line ends already, each perhaps mapped) into
// one, by priority, the first guide the highest. Out go the first non-empty guide's text before
// its first channel or programme element, then every guide's channel sections (the first one's
// whole, from each later one the channel elements of ids not written before), then every guide's
// programmes, guide after guide, as MergeRules keeps them, and last that first guide's end: its
// root's end tag and what follows. Elements keep their bytes; one left out takes its line with
// it when it had the line to itself. All channel sections are read before the first programme
// is written, each guide's text paused at its first programme, so memory is a window a guide
// and what the rules remember. Never touches a file.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "passes/guide_pieces.hpp"
#include "streams/byte_stream.hpp"
#include "streams/line_writer.hpp"

struct MergeCounts {
  // What the output took from each guide, in priority order, and what it left out of it.
  struct FromGuide {
    size_t channels = 0, programmes = 0;
    size_t overlapping = 0, repeated = 0;
    bool empty = true;       // it held no channel and no programme element
    bool cut_short = false;  // it ended inside an element or before its root's end tag
  };
  std::vector<FromGuide> guides;
  size_t not_comparable = 0;  // programme times that are no XMLTV times
};

// Merges the guides cut in `texts` (at least one) into `out`; stops at the first failure to read or
// write.
Status RunMergePass(std::span<PieceSource* const> texts, LineWriter& out, MergeCounts& counts);
