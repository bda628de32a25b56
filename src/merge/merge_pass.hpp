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

#include "merge/guide_pieces.hpp"
#include "merge/late_channels.hpp"
#include "streams/byte_stream.hpp"
#include "streams/line_writer.hpp"

struct MergeCounts {
  // What the output took from each guide, in priority order, and what it left out of it.
  struct FromGuide {
    size_t channels = 0, programmes = 0;
    size_t overlapping = 0, repeated = 0;
    bool empty = true;       // it held no channel and no programme element
    bool cut_short = false;  // it ended inside an element or before its root's end tag
    bool cut_kept = false;   // that element had gone out in part: it was not left out
  };
  std::vector<FromGuide> guides;
  size_t not_comparable = 0;  // programme times that are no XMLTV times
  // Children left out of the programmes written, as their pieces tell (PieceItem::dropped).
  size_t dropped_children = 0;
  // Channel elements after the programmes began, written where they stood (a guide not looked
  // at ahead).
  size_t late_channels = 0;
  // The guide, not looked at ahead, whose channel element after its programmes stopped the
  // pass (MergeAhead::stop_at_unscanned); SIZE_MAX when none did.
  size_t stopped_at = SIZE_MAX;
};

// The channel elements of the guides that come after their programmes began, found ahead
// (late_channels.hpp): those of each guide looked at go out with its channel section, by
// priority as the others, and are left out where they stand. A guide not looked at that has one
// after all writes it where it stands, or, with `stop_at_unscanned`, stops the pass, for a run
// again with that guide looked at (a file, which can be read twice).
struct MergeAhead {
  std::vector<bool> scanned;
  std::vector<std::vector<LateChannel>> late;
  bool stop_at_unscanned = false;
};

// Merges the guides cut in `texts` (at least one) into `out`; stops at the first failure to read or
// write. `ahead` may be null: no guide was looked at ahead.
Status RunMergePass(std::span<PieceSource* const> texts, LineWriter& out, MergeCounts& counts,
                    const MergeAhead* ahead = nullptr);
