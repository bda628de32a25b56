// The pass of a map run on workers. The text is cut into pieces where a line begins with a
// channel or a programme element; each worker reads a piece (from a file that reads at offsets,
// at its own offset, beside the others; otherwise one worker at a time, in order), applies the
// line rules to it and passes it with a map pass of its own, and the run's thread writes the
// pieces out in order.
// Where the pass before a cut did not end as a new pass begins (an element held across it, a
// comment, a tag, a damaged guide), the run's thread carries that pass on over the pieces after
// it, as one pass over the whole text would go. Either way the output is byte for byte that of
// one MapPass over the text as LineEndSource gives it, and so are the counts.
#pragma once

#include <string>
#include <unordered_set>

#include "map_pass/map_pass.hpp"
#include "maps/channel_map.hpp"
#include "streams/byte_stream.hpp"
#include "streams/line_writer.hpp"

// A run that takes channels on late (MapPass::TakeLate): `take` is asked on the run's thread and
// may add lines to the map; `known` are ids it never takes, and it may add to them. A worker's
// pass takes none, and reads a copy of the map and of `known` made as the run began, which
// nothing changes: a piece where it met a channel not known then is passed again by the run's
// thread, and once the map has grown the rest of the text is too.
struct LateChannels {
  const std::unordered_set<std::string>* known;
  MapPass::Late take;
};

// How a map pass in pieces goes: its threads (two or more), the size of the blocks it reads
// (a piece is about one of them, at most two), and the channels a fit may take on late (none
// for a map run).
struct ParallelMapOptions {
  int workers = 2;
  size_t block = kTextBlock;
  const LateChannels* late = nullptr;
  const ProgrammeRules* rules = nullptr;  // none: the map alone
};

// Passes `text` (as decoded, before the line rules) to `out` as `options` say. The source must
// be one whose reads always return (a file, not a pipe). A failure to read is reported once
// everything before it has been written.
Status RunParallelMapPass(const ChannelMap& map, bool only_mapped, ByteSource& text,
                          LineWriter& out, const ParallelMapOptions& options, MapCounts& counts);

// A map pass over `text` (as decoded) as the run's threads allow: in pieces on
// `options.workers` workers where there are any and the text can be read from its start (none
// of it was read, `unread`, or it reads at offsets); otherwise one pass on this thread over
// `in_turn`, the same text after the line rules, from where it stands. `options.workers` may be
// 0.
Status RunMapPass(const ChannelMap& map, bool only_mapped, ByteSource& text, bool unread,
                  ByteSource& in_turn, LineWriter& out, const ParallelMapOptions& options,
                  MapCounts& counts);
