// A guide's pieces made on workers against one chain over the whole text (line rules, repairs,
// cuts): the same text and elements wherever the blocks fall, whatever runs across them, the
// same repairs, end and 0x1A; a failed read reported.
#include "parallel/parallel_pieces.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "merge/repaired_text.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_ends.hpp"
#include "support/memory_stream.hpp"

namespace {

// What a source of pieces gave, joined: the text, each element with its place in it and its
// values, how the last piece ended, what the repairs did and the 0x1A.
struct Joined {
  std::string text;
  // Each element is flattened into one string with its places counted from the start of the whole
  // text, so that it reads the same wherever the pieces were divided.
  std::vector<std::string> items;
  bool cut_short = false;
  size_t bare = 0, controls = 0;
  bool mark = false;
  uint64_t after_mark = 0;
  bool lost_text = false;
  int bad_hints = 0;  // a programme told to have the channel of the one before it, or a line
                      // rest told, wrongly

  bool operator==(const Joined&) const = default;
};

// Stands in the namespace of Joined so that GoogleTest finds it when a comparison fails. The text
// appears only as its size, and lost_text and bad_hints are not printed, so two values that print
// alike can still be unequal.
std::ostream& operator<<(std::ostream& out, const Joined& j) {
  out << j.text.size() << " bytes, " << j.items.size() << " items, cut short " << j.cut_short
      << ", repairs " << j.bare << "/" << j.controls << ", mark " << j.mark << " " << j.after_mark;
  for (const std::string& item : j.items) out << "\n  " << item;
  return out;
}

Status Join(PieceSource& pieces, Joined& joined) {
  GuidePiece piece;
  // Both are kept outside the loop because a hint refers to the element before, which may have
  // been in the previous piece. Starting from RootEnd makes same_id on the very first element
  // count as wrong.
  PieceItem::Kind last_kind = PieceItem::RootEnd;
  std::string last_id;
  do {
    if (Status s = pieces.Next(piece); !s.ok()) return s;
    // Taken before the append: places in an item count from the start of its piece. If 100 bytes
    // came before, an item at 7 is recorded at 107.
    const size_t base = joined.text.size();
    const std::string_view text = piece.text();
    joined.text.append(text);
    for (const PieceItem& item : piece.items) {
      // The hints a cut may give or not, wherever the piece began: right when given.
      const std::string id(text.substr(item.id.begin, item.id.end - item.id.begin));
      // Only a hint that is given and wrong is counted. One that is missing is no difference,
      // which is also why the hints are left out of the strings in items.
      if (item.same_id && !(last_kind == PieceItem::Programme && last_id == id)) ++joined.bad_hints;
      if (item.line_rest != 0) {
        const std::string_view rest = text.substr(item.end, item.line_rest - item.end);
        // The rest of the line must be blanks and then one CR LF. For two blanks and CR LF the
        // size is 4 and the first other byte is at 2, which fits; a letter before the CR LF is
        // found too early and counts as wrong.
        if (!rest.ends_with("\r\n") || rest.find_first_not_of(" \t") != rest.size() - 2) {
          ++joined.bad_hints;
        }
      }
      last_kind = item.kind;
      last_id = id;
      // The flag becomes part of the string, so the same bytes with a different escaped flag make
      // a difference.
      const auto value = [&](const PieceItem::Value& v) {
        return std::string(text.substr(v.begin, v.end - v.begin)) + (v.escaped ? "(&)" : "");
      };
      joined.items.push_back(std::to_string(item.kind) + " at " + std::to_string(base + item.at) +
                             " blanks " + std::to_string(base + item.blanks) + " end " +
                             std::to_string(base + item.end) + (item.starts_line ? " line " : " ") +
                             value(item.id) + " " + value(item.start) + " " + value(item.stop) +
                             (item.timed ? " times " + std::to_string(item.times.start_read) +
                                               std::to_string(item.times.stop_read) + " " +
                                               std::to_string(item.times.start) + " " +
                                               std::to_string(item.times.stop)
                                         : ""));
    }
  } while (!piece.last);
  // Only the last piece tells how the text ended; piece still holds it after the loop.
  joined.cut_short = piece.cut_short;
  return Status::Ok();
}

Joined OneChain(const std::string& guide) {
  StringSource raw(guide);
  LineEndSource lines(raw);
  RepairedText repaired(lines);
  const std::unique_ptr<PieceSource> pieces = MakePieceSource(repaired, false);
  Joined joined;
  EXPECT_TRUE(Join(*pieces, joined).ok());
  // The chain is read only as Join asks for pieces, so the counts and the mark are complete only
  // after it.
  joined.bare = repaired.counts().bare;
  joined.controls = repaired.counts().controls;
  EndMark mark = lines.end_mark();
  if (mark.met) {
    // Reads on from raw, below the line rules, to count what follows the 0x1A. This must come
    // after Join, which leaves raw where the chain stopped reading.
    EXPECT_TRUE(CountRestAfterMark(raw, mark).ok());
  }
  joined.mark = mark.met;
  joined.after_mark = mark.bytes_after;
  joined.lost_text = mark.lost_text;
  return joined;
}

// `in_turn`: whether some of the text was cut on the run's thread.
Joined InParallel(const std::string& guide, int workers, size_t block, bool& in_turn) {
  StringSource raw(guide);
  raw.ReadAtToo();
  const std::unique_ptr<GuidePiecesInParallel> pieces =
      MakeGuidePiecesInParallel(raw, workers, false, false, block);
  Joined joined;
  EXPECT_TRUE(Join(*pieces, joined).ok());
  joined.bare = pieces->repairs().bare;
  joined.controls = pieces->repairs().controls;
  EndMark mark = pieces->end_mark();
  if (mark.met) {
    // Reads from rest() and not from raw: once some of the text has been cut on the run's thread,
    // the two are different sources.
    EXPECT_TRUE(CountRestAfterMark(pieces->rest(), mark).ok());
  }
  joined.mark = mark.met;
  joined.after_mark = mark.bytes_after;
  joined.lost_text = mark.lost_text;
  // Compares addresses, not contents: rest() is raw itself unless the cutting went over to the
  // run's thread. It can be asked only after Join has taken the last piece.
  in_turn = &pieces->rest() != &raw;
  return joined;
}

// With `whole`, blocks of a few elements or more are all cut on workers.
void ExpectAsOneChain(const std::string& guide, bool whole = false) {
  const Joined expected = OneChain(guide);
  // Joined's comparison includes bad_hints, so with 0 here a wrong hint in any parallel run below
  // makes it unequal.
  EXPECT_EQ(expected.bad_hints, 0);
  // A programme takes about 115 bytes, so blocks of 40 and 97 are smaller than one element, 300
  // holds two and 1000 holds eight.
  for (const size_t block : {size_t{40}, size_t{97}, size_t{300}, size_t{1000}, size_t{4096}}) {
    for (const int workers : {2, 3}) {
      SCOPED_TRACE("blocks of " + std::to_string(block) + ", " + std::to_string(workers) +
                   " workers");
      bool in_turn = false;
      EXPECT_EQ(InParallel(guide, workers, block, in_turn), expected);
      if (whole && block >= 1000) {
        EXPECT_FALSE(in_turn);
      }
    }
  }
}

std::string Channel(int c, const std::string& end = "\n") {
  return "  <channel id=\"c" + std::to_string(c) + "\">" + end + "    <display-name>N" +
         std::to_string(c) + "</display-name>" + end + "  </channel>" + end;
}

// i = 3 runs from 13:00 to 14:00. The remainder keeps the hour at two digits for any i from 0, and
// only the start has a zone.
std::string Programme(int c, int i, const std::string& end = "\n") {
  return "  <programme start=\"20260101" + std::to_string(10 + i % 14) + "0000 +0100\" stop=\"" +
         "20260101" + std::to_string(11 + i % 14) + "0000\" channel=\"c" + std::to_string(c) +
         "\">" + end + "    <title>T" + std::to_string(i) + "</title>" + end + "  </programme>" +
         end;
}

// The 40 programmes after middle are there so that whatever middle opens and does not close has
// elements in later blocks to act on. tail takes the place of the root's end tag.
std::string Guide(const std::string& middle, const std::string& tail = "</tv>\n") {
  std::string text = "<?xml version=\"1.0\"?>\n<tv generator-info-name=\"x\">\n";
  for (int c = 0; c < 5; ++c) text += Channel(c);
  text += middle;
  for (int i = 0; i < 40; ++i) text += Programme(i % 5, i);
  return text + tail;
}

TEST(GuidePiecesInParallel, GiveThePiecesOfOneChainWhateverRunsAcrossTheBlocks) {
  // About 3,450 bytes, so several blocks of up to 1000 bytes follow the odd part of a case before
  // the programmes Guide adds.
  std::string many;
  for (int i = 0; i < 30; ++i) many += Programme(i % 5, i);
  const struct {
    const char* name;
    std::string guide;
    bool whole = false;  // no block ends inside anything
  } cases[] = {
      {"a clean guide", Guide(many), true},
      {"CR LF line ends", Guide(Programme(1, 1, "\r\n") + Programme(2, 2, "\r\n")), true},
      {"lone CRs", Guide(Programme(1, 1, "\r") + Programme(2, 2, "\r"))},
      {"a comment across lines that begin with elements",
       Guide("<!-- gone:\n" + Programme(1, 1) + Programme(2, 2) + " -->\n" + many)},
      {"a CDATA section across lines", Guide("<![CDATA[\n" + Programme(3, 3) + "]]>\n" + many)},
      {"an instruction across lines", Guide("<?note\n" + Programme(3, 3) + "?>\n" + many)},
      {"another child of the root across lines",
       Guide("  <note>\n" + Programme(1, 7) + "  </note>\n" + many)},
      {"bare & and < and control bytes",
       Guide("  <programme start=\"20260101100000\" channel=\"c1\"><title>A & B < C\x01</title>"
             "</programme>\n" +
             many),
       true},
      {"references near line ends",
       Guide("  <programme start=\"20260101100000\" channel=\"c1\"><title>A &amp;\n&#x42;\n&lt;"
             "</title></programme>\n" +
             many)},
      {"a reference cut by a line end",
       Guide("  <programme start=\"20260101100000\" channel=\"c1\"><title>&am\n</title>"
             "</programme>\n" +
             many)},
      {"escaped ids",
       Guide("  <channel id=\"a&amp;b\"><display-name>AB</display-name></channel>\n" + many), true},
      {"a tag across lines",
       Guide("  <programme start=\"20260101100000\"\n channel=\"c1\"\n><title>T</title>"
             "</programme>\n" +
             many)},
      {"a 0x1A before the end, text after it", Guide(many + "\x1a  <more/>\n")},
      {"a 0x1A then line ends", Guide(many, "</tv>\n\x1a\r\n")},
      {"no line end at the end", Guide(many, "</tv>"), true},
      {"text after the root", Guide(many, "</tv>\n<!-- made by hand -->\n\n")},
      {"a guide cut short in an element", Guide(many, "  <programme channel=\"c1\">\n<title>")},
      {"a guide without its root's end", Guide(many, "")},
      {"the root's end in the middle", Guide(many, "</tv>\n" + many)},
      {"one line", "<tv><channel id=\"a\"/><programme channel=\"a\" start=\"1\"/></tv>"},
      {"no root", "just text\nand more\n<programme channel=\"a\">\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAsOneChain(c.guide, c.whole);
  }
}

TEST(GuidePiecesInParallel, GiveThePiecesOfOneChainOnRandomGuides) {
  // The first five must stay the complete elements, because the draw below treats indexes from 5
  // on as the rare ones. Those open or close something alone, so a comment may run to the end of
  // the guide or an end may come with no beginning.
  const std::vector<std::string> fragments = {
      Channel(1),
      Channel(2, "\r\n"),
      Programme(1, 1),
      Programme(2, 2, "\r\n"),
      Programme(3, 3),
      "<!-- a\n",
      "-->\n",
      "<![CDATA[ x\n",
      "]]>\n",
      "  <programme channel=\"c1\" start=\"x\">& <\n</programme>\n",
      "  <note>\n",
      "  </note>\n",
      "\n",
      "  \t\n",
      "\x1a",
      "\x02",
      "</tv>\n",
  };
  // A fixed seed, used with plain remainders and no distribution, gives the same 60 guides on
  // every run and with every standard library.
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    std::string guide = "<?xml version=\"1.0\"?>\n<tv>\n";
    const int count = 20 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      // The rarer fragments a tenth as often.
      size_t f = random() % fragments.size();
      // Twelve of the 17 fragments are rare and nine in ten of their draws are replaced, so about
      // one fragment in fourteen is rare: some four in a guide of 60.
      if (f >= 5 && random() % 10 != 0) f = random() % 5;
      guide += fragments[f];
    }
    // The whole guide is the trace, so a failure can be repeated from its message alone.
    SCOPED_TRACE(guide);
    ExpectAsOneChain(guide);
  }
}

TEST(GuidePiecesInParallel, AFailedReadIsReportedAfterThePiecesBeforeIt) {
  std::string guide = Guide("");
  // These 200 come after the end tag of the root that Guide writes, so the failure halfway falls
  // in the text after the root.
  for (int i = 0; i < 200; ++i) guide += Programme(i % 5, i);
  for (const size_t at : {size_t{10}, guide.size() / 2, guide.size() - 3}) {
    SCOPED_TRACE(at);
    StringSource raw(guide);
    raw.ReadAtToo();
    raw.FailFrom(at);
    const std::unique_ptr<GuidePiecesInParallel> pieces =
        MakeGuidePiecesInParallel(raw, 3, false, false, 500);
    GuidePiece piece;
    size_t read = 0;
    Status s;
    do {
      s = pieces->Next(piece);
      // piece is looked at only after a Next that succeeded. The loop also stops at the last
      // piece, so a failure that was never reported would not keep it going.
      if (s.ok()) read += piece.size;
    } while (s.ok() && !piece.last);
    EXPECT_EQ(s.step, Step::ReadInput);
    // An upper bound only: fewer bytes may have been given when the failure is reported.
    EXPECT_LE(read, at);
  }
}

}  // namespace
