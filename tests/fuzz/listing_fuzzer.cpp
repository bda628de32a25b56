// Feeds arbitrary guides to the listing's scan in pieces and checks that its rows are always
// those of one scan over the whole text, wherever the pieces end and whatever runs across
// their ends.
//
// Input: one byte that sets the size of the pieces, then the guide.

#include <cstdlib>
#include <string>

#include "support/memory_stream.hpp"
#include "support/rows_text.hpp"
#include "xmltv/parallel_rows.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t block = 16 + data[0] * 4;
  const std::string guide(reinterpret_cast<const char*>(data) + 1, size - 1);

  bool ok = false;
  const ChannelRows once = RowsOfOneScan(guide, ok);
  Check(ok);

  StringSource text(guide, 1 + data[0] % 7);  // reads of any length
  text.ReadAtToo();
  ChannelRows pieces;
  Check(TallyRowsInPieces(text, 2 + data[0] % 3, block, pieces).ok());
  Check(RowsText(pieces) == RowsText(once));
  return 0;
}
