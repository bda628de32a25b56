// A guide's pieces (guide_pieces.hpp) made on workers, for a merge whose guides are only
// repaired: the text is read at offsets in blocks cut where a line begins with a channel or a
// programme (guide_cuts.hpp), and each worker gives its block the line rules, the repairs and
// the cutting afresh, as if a new text began there inside the root. The run's thread hands the
// pieces out in order.
// Where a block did not end as a new one begins (an element, a tag, a comment or a reference
// open across its end, a 0x1A in it, no cut found), the rest of the text from that block on is
// read and cut on the run's thread, as one chain over the whole text would go. Either way the
// pieces, joined, are those one chain gives, with the same elements, and so are the counts.
#pragma once

#include <memory>

#include "merge/guide_pieces.hpp"
#include "streams/byte_stream.hpp"
#include "streams/end_mark.hpp"
#include "work/work_budget.hpp"
#include "xmltv/text_repair.hpp"

class GuidePiecesInParallel : public PieceSource {
 public:
  virtual ~GuidePiecesInParallel() = default;
  // What the repairs did: complete once the last piece is out, and the workers have stopped.
  virtual RepairCounts repairs() const = 0;
  // The 0x1A that ended the text, if one did.
  virtual const EndMark& end_mark() const = 0;
  // Where the text goes on after the block the 0x1A was met in, to count what follows it.
  virtual ByteSource& rest() = 0;
};

// `text` must read at offsets (ByteSource::ReadsAt); `workers` two or more, each taking a place
// of `budget` (when given) while it makes a block; it is read in blocks of `block` bytes, repaired
// as UTF-8 text with `utf8`, its declared entities written out with `write_out_declared`
// (TextRepair). Nothing is read before the first piece is asked for.
std::unique_ptr<GuidePiecesInParallel> MakeGuidePiecesInParallel(ByteSource& text, int workers,
                                                                 bool utf8 = false,
                                                                 bool write_out_declared = false,
                                                                 size_t block = kTextBlock,
                                                                 WorkBudget* budget = nullptr);
