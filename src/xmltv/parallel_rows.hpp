// The listing's scan on workers. The text is cut into pieces where a line begins with a channel
// or a programme element (guide_cuts.hpp); each worker reads a piece at its own offset, beside
// the others, and scans it afresh into a tally of its own, and the run's thread adds the
// tallies up in order. Where a piece's scan did not end at rest (an element, a comment or a tag
// ran across its end) or no cut was found, the whole text is scanned again on the run's thread,
// as one scan goes: the rows are always those of one GuideScan over the text.
#pragma once

#include "streams/byte_stream.hpp"
#include "xmltv/channel_rows.hpp"

// Tallies `text`, a source that reads at offsets (ByteSource::ReadsAt), into `rows` on
// `workers` threads (two or more), in pieces of about `block` bytes.
Status TallyRowsInPieces(ByteSource& text, int workers, size_t block, ChannelRows& rows);

// Tallies `text` into `rows` as the run's threads allow: in pieces on `workers` workers where
// there are any and it reads at offsets; otherwise by one scan of `in_turn`, the same text (read
// ahead, perhaps). `workers` may be 0.
Status TallyRows(ByteSource& text, ByteSource& in_turn, int workers, size_t block,
                 ChannelRows& rows);
