#include "xmltv/guide_cuts.hpp"

#include <algorithm>

#include "streams/byte_search.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

// Whether the line that starts at raw[at] begins, after blanks, with a channel or a programme
// element whose name lies before `limit`.
bool BeginsWithAnElement(std::string_view raw, size_t at, size_t limit) {
  while (at < limit && (raw[at] == ' ' || raw[at] == '\t')) ++at;
  const std::string_view rest = raw.substr(at, limit - at);
  return rest.starts_with("<programme") || rest.starts_with("<channel");
}

}  // namespace

size_t LastCut(std::string_view raw, size_t reach) {
  const size_t floor = raw.size() > reach ? raw.size() - reach : 0;
  for (size_t to = raw.size(); to > floor;) {
    const size_t lf = FindLastByte(raw, floor, to, '\n');
    if (lf == npos) return npos;
    if (BeginsWithAnElement(raw, lf + 1, raw.size())) return lf + 1;
    to = lf;
  }
  return npos;
}

size_t FirstCut(std::string_view raw, size_t from, size_t reach) {
  const size_t end = std::min(raw.size(), from + reach);
  const size_t limit = std::min(raw.size(), from + reach + kCutSlack);
  for (size_t lf = from - 1; lf + 1 < end; ++lf) {
    lf = FindByte(raw.substr(0, end - 1), lf, '\n');
    if (lf == npos) return npos;
    if (BeginsWithAnElement(raw, lf + 1, limit)) return lf + 1;
  }
  return npos;
}

PieceAt ReadPieceAt(ByteSource& text, uint64_t index, size_t block, size_t reach, char* raw) {
  PieceAt piece;
  // From the byte before the piece's block, to see whether a line begins there.
  const uint64_t begin = index * block;
  const size_t lead = index == 0 ? 0 : 1;
  const size_t wanted = lead + block + reach + kCutSlack;
  size_t size = 0;
  while (size < wanted) {
    size_t got = 0;
    piece.status = text.ReadAt(begin - lead + size, raw + size, wanted - size, got);
    if (!piece.status.ok()) return piece;
    if (got == 0) break;
    size += got;
  }
  const std::string_view bytes(raw, size);
  if (size <= lead) {  // the text ended before the piece
    piece.end = true;
    return piece;
  }
  size_t start = lead;
  piece.at_cut = index == 0;
  if (index > 0) {
    const size_t cut = FirstCut(bytes, lead, reach);
    if (cut != npos) start = cut;
    piece.at_cut = cut != npos;
  }
  // Its end is where the next piece begins, as that one finds it.
  size_t end = lead + block;
  if (size <= end) {
    end = size;
    piece.last = piece.ends_at_cut = true;
  } else {
    const size_t cut = FirstCut(bytes, end, reach);
    if (cut != npos) end = cut;
    piece.ends_at_cut = cut != npos;
  }
  piece.bytes = raw + start;
  piece.size = end - start;
  return piece;
}
