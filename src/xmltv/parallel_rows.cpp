#include "xmltv/parallel_rows.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "streams/lent_block.hpp"
#include "streams/offset_source.hpp"
#include "work/ordered_pool.hpp"
#include "work/spare_list.hpp"
#include "xmltv/guide_cuts.hpp"

namespace {

struct Tally {
  Status status;
  bool end = false;    // the text ended before the piece
  bool last = false;   // the text ends with it
  bool clean = false;  // it began at a cut, its scan ended at rest, and the next piece begins there
  ChannelRows rows;
};

// Scans piece `index` of `text` afresh into `tally`, reading it into `raw`, with the room a
// scan may use around the bytes it borrows; false when the text ends in it or before.
bool TallyPiece(ByteSource& text, size_t block, size_t reach, uint64_t index, char* raw,
                Tally& tally) {
  tally = Tally();
  const PieceAt piece = ReadPieceAt(text, index, block, reach, raw);
  tally.status = piece.status;
  tally.end = piece.end;
  tally.last = piece.last;
  if (piece.status.ok() && !piece.end) {
    LentBlock source(piece.bytes, piece.size);
    GuideScan scan(source);
    GuideItem item;
    while (scan.Next(item)) tally.rows.Take(item);
    // The last piece ends where the text does: how its scan ended is how one scan ends.
    tally.clean = piece.at_cut && (piece.last || (piece.ends_at_cut && scan.EndedAtRest()));
  }
  return !(tally.last || tally.end || !tally.status.ok());
}

}  // namespace

Status TallyRowsInPieces(ByteSource& text, int workers, size_t block, ChannelRows& rows) {
  const size_t reach = std::min(kCutAhead, block);
  const size_t room =
      ByteSource::kLentHeadroom + PieceAtRoom(block, reach) + ByteSource::kLentPadding;
  SpareList<char[]> rooms;  // to read a piece into: one a worker at a time
  // A few pieces ahead of the one taken next at most, each tally kept until it is taken.
  OrderedPool<Tally> tallies(
      OrderedPool<Tally>::Feed::Numbered, {workers, static_cast<size_t>(workers) + 2, 1},
      [&](uint64_t index, Tally& tally) {
        std::unique_ptr<char[]> raw =
            rooms.TakeOr([&] { return std::unique_ptr<char[]>(new char[room]); });
        const bool more =
            TallyPiece(text, block, reach, index, raw.get() + ByteSource::kLentHeadroom, tally);
        rooms.Put(std::move(raw));
        return more;
      });
  bool clean = true;
  std::unique_ptr<Tally> tally;
  for (;;) {
    if (Status s = tallies.Take(tally); !s.ok()) return s;
    if (!tally->status.ok()) return tally->status;
    if (tally->end) break;
    clean = tally->clean;
    if (!clean) break;
    rows.Append(tally->rows);
    if (tally->last) break;
  }
  if (Status s = tallies.Stop(); !s.ok()) return s;
  if (clean) return Status::Ok();
  // Something ran across a cut: one scan, from the start, as the pieces cannot tell.
  rows = ChannelRows();
  OffsetSource whole(text);  // from its start, read at offsets as a caller of it must
  GuideScan scan(whole);
  GuideItem item;
  while (scan.Next(item)) rows.Take(item);
  return scan.status();
}

Status TallyRows(ByteSource& text, ByteSource& in_turn, int workers, size_t block,
                 ChannelRows& rows) {
  if (workers > 0 && text.ReadsAt()) return TallyRowsInPieces(text, workers, block, rows);
  GuideScan scan(in_turn);
  GuideItem item;
  while (scan.Next(item)) rows.Take(item);
  return scan.status();
}
