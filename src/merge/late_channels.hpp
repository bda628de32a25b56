// The channel elements a guide has after its first programme, found ahead of a merge: so that a
// merge writes them with the other channels, before any programme, by the guides' priority.
// Read from pieces of the guide's text as the merge itself reads them (guide_pieces.hpp), so
// their bytes are those the merge would write. Never touches a file.
#pragma once

#include <string>
#include <vector>

#include "merge/guide_pieces.hpp"

struct LateChannel {
  std::string id;    // its id, references read
  std::string text;  // the element on a line of its own: its indent, its bytes, CR LF
};

// Every channel element of `pieces` after its first programme element, in order, into `late`.
Status FindLateChannels(PieceSource& pieces, std::vector<LateChannel>& late);
