// Where the text of a guide may be cut into pieces that passes on several threads take: at the
// start of a line whose first element, after blanks, is a channel or a programme. A guide puts
// one there every few hundred bytes; a pass may still be inside a comment or an element that
// runs across it, which whoever joins the passes' pieces finds out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/status.hpp"
#include "streams/byte_stream.hpp"

// A cut is looked for this far back from the end of what was read at most: a piece with none in
// reach runs on into the next one.
constexpr size_t kCutReach = 64 * 1024;
// Read at offsets, a piece's cuts are looked for this far after where it and the next piece
// begin; the blanks and the name of a line that makes a cut must lie within kCutSlack after.
constexpr size_t kCutAhead = 4096;
constexpr size_t kCutSlack = 64;

// The last cut within `reach` of the end of `raw` (the name of its element all there), or npos.
size_t LastCut(std::string_view raw, size_t reach);

// The first cut in `raw` from `from` on (the byte before it is there) and before `from + reach`,
// the name of its element all before `from + reach + kCutSlack`; or npos.
size_t FirstCut(std::string_view raw, size_t from, size_t reach);

// A piece of a text read at offsets (ByteSource::ReadAt): the `index`th block of `block` bytes,
// each of its ends moved on to the first cut within `reach` after it, so that the pieces on
// both sides of a cut find it alike, from the same bytes.
struct PieceAt {
  Status status;             // a failure to read; no bytes then
  bool end = false;          // the text ended before the piece: no bytes
  bool at_cut = false;       // it begins at a cut, or the text begins with it
  bool ends_at_cut = false;  // the piece after it begins at a cut, or the text ends with it
  bool last = false;         // the text ends with it
  char* bytes = nullptr;     // within the room it was read into
  size_t size = 0;
};

// The room a piece is read into: the byte before its block, the block, and what its end is
// looked for in.
inline size_t PieceAtRoom(size_t block, size_t reach) {
  return 1 + block + reach + kCutSlack;
}

// Reads the piece into `raw`, of PieceAtRoom(block, reach) bytes; its bytes lie within it.
PieceAt ReadPieceAt(ByteSource& text, uint64_t index, size_t block, size_t reach, char* raw);
