// A guide's pieces, cut in turn or ahead on a thread: asked again once they ended, by the text's
// end or by a failure to read it, each source answers at once, with no more pieces.
#include "merge/guide_pieces.hpp"

#include <gtest/gtest.h>

#include <string>

#include "streams/line_ends.hpp"
#include "support/memory_stream.hpp"

namespace {

TEST(GuidePieces, AskedAfterTheEndTheyAnswerAtOnce) {
  const std::string guide = "<tv>\n  <channel id=\"a\"/>\n  <programme channel=\"a\"/>\n</tv>\n";
  for (const bool ahead : {false, true}) {
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(std::string(ahead ? "ahead" : "in turn") + (failing ? ", failing" : ""));
      StringSource source(guide, 7);
      if (failing) source.FailFrom(20);
      LineEndSource lines(source);
      const std::unique_ptr<PieceSource> pieces = MakePieceSource(lines, ahead);
      GuidePiece piece;
      Status status;
      size_t items = 0;
      do {
        status = pieces->Next(piece);
        items += piece.items.size();
      } while (status.ok() && !piece.last);
      EXPECT_EQ(status.ok(), !failing);
      if (!failing) {
        EXPECT_EQ(items, 3u);  // the channel, the programme, the root's end
      }
      for (int again = 0; again < 2; ++again) {
        const Status later = pieces->Next(piece);
        EXPECT_EQ(later.ok(), status.ok());
        EXPECT_EQ(later.step, status.step);
        if (later.ok()) {
          EXPECT_TRUE(piece.last);
          EXPECT_EQ(piece.size, 0u);
          EXPECT_TRUE(piece.items.empty());
        }
      }
    }
  }
}

}  // namespace
