// The map pass over text in memory: renames, display names, clones, time shifts and left-out
// channels, in every layout, at every read size.
#include "map_pass/map_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pass_runner.hpp"

namespace {

const char kMap[] =
    "a.tv\tx.tv\tNew A\n"
    "b.tv\ty.tv\n"
    "R&D\trd.tv\n"
    "amp\tA&B<\"'\tAmp & <Co>\n"
    "sw1\tsw2\n"
    "sw2\tsw1\n"
    "c1\tc2\tC two\n"
    "c2\tc3\tC three\n"
    "hd\thd.sd\tHD (SD)\n"
    "hd\thd.hd\t\t+1\n"
    "hd\thd.east\tEast\t-1:30\n";

// The guide's lines joined with LF, and what the pass must write: those lines with CR LF.
std::string Lf(const std::vector<std::string>& lines) {
  // Each line gets its end, the last one included, so an empty string in the list stands for a
  // blank line and an empty list gives an empty text.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
std::string CrLf(const std::vector<std::string>& lines) {
  // The same list with the line end the pass writes. Guides go in with LF and are compared with CR
  // LF, so each case also shows that line ends are converted.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// One guide and the text expected from it, both as lines without their ends, so a case can be read
// without thinking of CR LF. An element that is dropped or cloned makes the two lists differ in
// length.
struct Case {
  // Goes into the trace of each run, so a failure names its case along with the read and block
  // sizes.
  const char* name;
  std::vector<std::string> lines, want;
};

// Each case at every read size, and read ahead in blocks of 2, 7, 64 and 100 bytes, which the
// pass borrows one at a time (the line rules hand out at least 2 bytes a read).
void Check(const std::vector<Case>& cases, bool only_mapped) {
  // Each case runs eight times: four read sizes without reading ahead, then four block sizes with
  // it. The result must not depend on any of them, so there is one expected text per case.
  for (const Case& c : cases) {
    for (size_t read : {1, 7, 64, 256 * 1024}) {
      for (size_t ahead : {0, 2, 7, 64, 100}) {
        // Block sizes are tried at a single read size only, which keeps the runs per case at 4 + 4
        // instead of 4 times 5.
        if (ahead > 0 && read != 64) continue;
        SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read) + ", blocks of " +
                     std::to_string(ahead));
        // The nullptr stands where a MapCounts could be filled in; the cases look at the text
        // alone, and the tests that need counts make a call of their own.
        const PassOutput out =
            RunMapPass(Lf(c.lines), kMap, read, 4096, only_mapped, nullptr, ahead);
        // A failed ASSERT leaves this helper at once, so the cases after it do not run, but the
        // calling test goes on behind its call. A mere difference in the text lets the other sizes
        // and cases run.
        ASSERT_TRUE(out.status.ok());
        EXPECT_EQ(out.bytes, CrLf(c.want));
      }
    }
  }
}

// Old ids are compared as whole values after their entities are resolved, and a new value is not
// looked up again, so in the chain c1 becomes c2 and stops there. Escaping follows the place a
// value is written to: between double quotes a double quote becomes &quot; and an apostrophe
// stays, between single quotes it is the other way round with &apos;, and display text has its
// angle brackets and ampersands escaped. The id attribute counts on the channel element only,
// whereas a channel attribute counts on any element, as the cases with x and Programme show.
TEST(MapPass, RewritesExactIdsAndFirstDisplayNames) {
  Check(
      {
          {"exact match",
           {R"(<programme start="1" channel="a.tv" stop="2"></programme>)"},
           {R"(<programme start="1" channel="x.tv" stop="2"></programme>)"}},
          {"a prefix or a longer value is another id",
           {R"(<programme channel="a.tv.uk"/><programme channel="a.t"/>)"},
           {R"(<programme channel="a.tv.uk"/><programme channel="a.t"/>)"}},
          {"single quotes, spaces around =",
           {R"(<programme channel = 'b.tv'/>)"},
           {R"(<programme channel = 'y.tv'/>)"}},
          {"an escaped old id",
           {R"(<programme channel="R&amp;D"/>)"},
           {R"(<programme channel="rd.tv"/>)"}},
          {"the new id escaped for its quotes",
           {R"(<programme channel="amp"/><x channel='amp'/>)"},
           {R"(<programme channel="A&amp;B&lt;&quot;'"/><x channel='A&amp;B&lt;"&apos;'/>)"}},
          {"every reference, and previously-shown takes the first new id",
           {R"(<programme channel="a.tv"><previously-shown channel="b.tv"/></programme>)"},
           {R"(<programme channel="x.tv"><previously-shown channel="y.tv"/></programme>)"}},
          {"a swap and a chain move each value once",
           {R"(<p channel="sw1"/><p channel="sw2"/><p channel="c1"/><p channel="c2"/>)"},
           {R"(<p channel="sw2"/><p channel="sw1"/><p channel="c2"/><p channel="c3"/>)"}},
          {"the first display name of the channel",
           {R"(<channel id="a.tv">)", "<display-name>Old</display-name>",
            "<display-name>Alt</display-name>", "</channel>"},
           {R"(<channel id="x.tv">)", "<display-name>New A</display-name>",
            "<display-name>Alt</display-name>", "</channel>"}},
          {"a display name with attributes, escaped as text",
           {R"(<channel id="amp"><display-name lang="en">Old</display-name></channel>)"},
           {R"(<channel id="A&amp;B&lt;&quot;'"><display-name lang="en">Amp &amp; &lt;Co&gt;</display-name></channel>)"}},
          {"a display name whose text goes over a line end stays, and was the first",
           {R"(<channel id="a.tv">)", "<display-name>Old", "</display-name>",
            "<display-name>Alt</display-name></channel>"},
           {R"(<channel id="x.tv">)", "<display-name>Old", "</display-name>",
            "<display-name>Alt</display-name></channel>"}},
          {"a display-name start tag split over lines stays, and was the first",
           {R"(<channel id="a.tv">)", "<display-name", R"(lang="en">Old</display-name>)",
            "<display-name>Alt</display-name></channel>"},
           {R"(<channel id="x.tv">)", "<display-name", R"(lang="en">Old</display-name>)",
            "<display-name>Alt</display-name></channel>"}},
          {"comments and instructions inside a mapped channel",
           {R"(<channel id="a.tv"><!-- c --><?pi x?><display-name>A</display-name></channel>)"},
           {R"(<channel id="x.tv"><!-- c --><?pi x?><display-name>New A</display-name></channel>)"}},
          {"a reference inside the display name goes with its text",
           {R"(<channel id="a.tv"><display-name>x<i channel="b.tv"/>y</display-name></channel>)"},
           {R"(<channel id="x.tv"><display-name>New A</display-name></channel>)"}},
          {"a channel without a new name keeps its names",
           {R"(<channel id="b.tv"><display-name>B</display-name></channel>)"},
           {R"(<channel id="y.tv"><display-name>B</display-name></channel>)"}},
          {"a longer element name is no display name",
           {R"(<channel id="a.tv"><display-names>x</display-names><display-name>A</display-name></channel>)"},
           {R"(<channel id="x.tv"><display-names>x</display-names><display-name>New A</display-name></channel>)"}},
          {"a whole guide on one line",
           {R"(<tv><channel id="c1"><display-name>1</display-name></channel><channel id="c2">)"
            R"(<display-name>2</display-name></channel><programme channel="c1"/>)"
            R"(<programme channel="c2"/></tv>)"},
           {R"(<tv><channel id="c2"><display-name>C two</display-name></channel><channel id="c3">)"
            R"(<display-name>C three</display-name></channel><programme channel="c2"/>)"
            R"(<programme channel="c3"/></tv>)"}},
          {"tags as XML reads them: white space and line ends in a tag",
           {"<channel", R"(   id = "a.tv" >)", "<display-name\tlang='en'>A</display-name>",
            "</channel>", "<programme", R"(channel='a.tv'/>)"},
           {"<channel", R"(   id = "x.tv" >)", "<display-name\tlang='en'>New A</display-name>",
            "</channel>", "<programme", R"(channel='x.tv'/>)"}},
          {"letter case of names counts",
           {R"(<channel ID="a.tv"/><Programme channel="a.tv"/>)"},
           {R"(<channel ID="a.tv"/><Programme channel="x.tv"/>)"}},
          {"comments, CDATA, declarations and text are no tags",
           {R"(<!-- <programme channel="a.tv"/> -->)", R"(<![CDATA[ channel="a.tv" ]]>)",
            R"(<?pi channel="a.tv"?><!DOCTYPE tv [ <!ENTITY x "channel='a.tv'"> ]>)",
            R"(<desc>channel="a.tv" is &lt; 3</desc>)"},
           {R"(<!-- <programme channel="a.tv"/> -->)", R"(<![CDATA[ channel="a.tv" ]]>)",
            R"(<?pi channel="a.tv"?><!DOCTYPE tv [ <!ENTITY x "channel='a.tv'"> ]>)",
            R"(<desc>channel="a.tv" is &lt; 3</desc>)"}},
          {"unmapped ids, stray brackets and plain lines stay",
           {R"(<programme channel="zz">)", "", "a < b > c", "<display-name>", "</programme>"},
           {R"(<programme channel="zz">)", "", "a < b > c", "<display-name>", "</programme>"}},
      },
      false);
}

// Copies come in the order of the map lines. The first hd line has no shift, the second adds an
// hour and the third takes off an hour and a half: 20261231233000 becomes 20270101003000 and
// 20261231220000, so the carry runs through day, month and year. 202602282330 plus an hour is
// 202603010030, as 2026 has no 29 February. A zone such as +0100 is kept as it stands, and both
// twelve-digit and fourteen-digit times are moved and keep their length.
TEST(MapPass, ClonesAndShiftsEveryElementOfAnOldIdOncePerMapLine) {
  Check(
      {
          {"elements on lines of their own: each copy on its own lines, indented alike",
           {"<tv>", R"(  <channel id="hd"><display-name>HD</display-name></channel>)",
            R"(  <programme start="20261231233000 +0100" stop="20270101003000" channel="hd">)",
            "    <title>New Year</title>", "  </programme>", "</tv>"},
           {"<tv>", R"(  <channel id="hd.sd"><display-name>HD (SD)</display-name></channel>)",
            R"(  <channel id="hd.hd"><display-name>HD</display-name></channel>)",
            R"(  <channel id="hd.east"><display-name>East</display-name></channel>)",
            R"(  <programme start="20261231233000 +0100" stop="20270101003000" channel="hd.sd">)",
            "    <title>New Year</title>", "  </programme>",
            R"(  <programme start="20270101003000 +0100" stop="20270101013000" channel="hd.hd">)",
            "    <title>New Year</title>", "  </programme>",
            R"(  <programme start="20261231220000 +0100" stop="20261231230000" channel="hd.east">)",
            "    <title>New Year</title>", "  </programme>", "</tv>"}},
          {"elements sharing a line: the copies one after another",
           {R"(<tv><programme start="202602282330" channel="hd"/></tv>)"},
           {R"(<tv><programme start="202602282330" channel="hd.sd"/>)"
            R"(<programme start="202603010030" channel="hd.hd"/>)"
            R"(<programme start="202602282200" channel="hd.east"/></tv>)"}},
          {"a reference in a clone takes the first line's new id",
           {R"(<programme channel="hd"><previously-shown channel="hd"/></programme>)"},
           {R"(<programme channel="hd.sd"><previously-shown channel="hd.sd"/></programme>)",
            R"(<programme channel="hd.hd"><previously-shown channel="hd.sd"/></programme>)",
            R"(<programme channel="hd.east"><previously-shown channel="hd.sd"/></programme>)"}},
          {"a time too short to move is left as it is",
           {R"(<programme start="2026123123" stop="" channel="hd"/>)"},
           {R"(<programme start="2026123123" stop="" channel="hd.sd"/>)",
            R"(<programme start="2026123123" stop="" channel="hd.hd"/>)",
            R"(<programme start="2026123123" stop="" channel="hd.east"/>)"}},
      },
      false);
  // The start has ten digits and the stop is empty, so neither can be moved. The hd.sd copy has no
  // shift and adds nothing to the count; hd.hd and hd.east add two each, which gives 4.
  MapCounts counts;
  RunMapPass(Lf({R"(<programme start="2026123123" stop="" channel="hd"/>)"}), kMap, 4096, 4096,
             false, &counts);
  EXPECT_EQ(counts.unshifted_times, 4u) << "two times in each of the two shifted copies";
}

// A line goes away, end and indent included, only if it holds nothing but left-out elements and
// blanks; two such elements on one line still count as nothing. As soon as kept text shares the
// line, only the bytes of the element go. That is why two blanks remain after <tv> in the second
// case: one stood before the removed channel and one behind it.
TEST(MapPass, OnlyMappedLeavesOutTheOtherChannelsAndTheirProgrammes) {
  Check(
      {
          {"lines of nothing but left-out elements go; the header, comments and mapped ones stay",
           {"<?xml version=\"1.0\"?>", "<tv>", "  <!-- a comment -->",
            R"(  <channel id="gone"><display-name>G</display-name></channel>)",
            R"(  <channel id="b.tv">)", "    <display-name>B</display-name>", "  </channel>",
            R"(  <channel id="gone2">)", "    <display-name>G</display-name>", "  </channel>",
            R"(  <programme channel="gone"><title>x</title></programme>)",
            R"(  <programme channel="b.tv"><title>y</title></programme>)",
            R"(  <programme channel="gone2"/>  <programme channel="gone"/>)", "</tv>"},
           {"<?xml version=\"1.0\"?>", "<tv>", "  <!-- a comment -->", R"(  <channel id="y.tv">)",
            "    <display-name>B</display-name>", "  </channel>",
            R"(  <programme channel="y.tv"><title>y</title></programme>)", "</tv>"}},
          {"left-out elements sharing a line with kept text: only their bytes go",
           {R"(<tv> <channel id="gone"/> <channel id="b.tv"/><programme channel="gone"/></tv>)"},
           {R"(<tv>  <channel id="y.tv"/></tv>)"}},
          {"a programme without a channel attribute stays",
           {R"(<programme start="1"/>)"},
           {R"(<programme start="1"/>)"}},
      },
      true);
  // The left-out programmes are those of "gone" and "x". SeenCount goes by map lines whose channel
  // element was met: the one hd channel accounts for three lines, while b.tv, which appears here
  // only on a programme, adds none.
  MapCounts counts;
  RunMapPass(Lf({R"(<channel id="gone"/><channel id="hd"/><programme channel="gone"/>)",
                 R"(<programme channel="x"/><programme channel="b.tv"/>)"}),
             kMap, 4096, 4096, true, &counts);
  EXPECT_EQ(counts.left_out_channels, 1u);
  EXPECT_EQ(counts.left_out_programmes, 2u);
  EXPECT_EQ(counts.SeenCount(), 3u) << "the three lines of hd";
}

// Where the pass reads on in the middle of a cloned element's start tag, the element still
// knows it started its line: the copies stay on lines of their own.
TEST(MapPass, AnElementCutByTheEndOfAReadKeepsItsLine) {
  for (size_t cut : {1, 3, 10}) {
    SCOPED_TRACE(cut);
    // The text as written: "<tv>" CR LF, the padding, CR LF, two blanks, then the element,
    // which the first read of 256 KiB cuts `cut` bytes after its '<'.
    const std::string padding(256 * 1024 - 10 + cut, 'x');
    // The LF ends turn into CR LF before the pass reads the text, so each of them takes two bytes
    // when offsets in the text are worked out.
    const std::string guide = "<tv>\n" + padding + "\n  <programme channel=\"hd\"/>\n</tv>\n";
    const PassOutput out = RunMapPass(guide, kMap);
    ASSERT_TRUE(out.status.ok());
    // Only the tail is compared, as the padding before it is about 256 KiB long. The CR LF and two
    // blanks in front of every copy are the point: had the element lost the knowledge that it
    // began its line, the copies would follow one another on a single line.
    EXPECT_TRUE(
        out.bytes.ends_with("\r\n  <programme channel=\"hd.sd\"/>\r\n"
                            "  <programme channel=\"hd.hd\"/>\r\n"
                            "  <programme channel=\"hd.east\"/>\r\n</tv>\r\n"));
  }
}

// Hands out the text below in two pieces: the first `first` bytes, then the rest. (The line rules
// below hand out at least 2 bytes a read, so a read is never asked for less.)
class TwoPieces : public ByteSource {
 public:
  // Keeps a reference to the source below, which therefore has to outlive this object.
  TwoPieces(ByteSource& below, size_t first) : below_(below), first_(first) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    // The cap shrinks to what is left of the first piece but never under 2, so the piece may run
    // one byte over: with first_ at 1 the first read still asks for 2. Once handed_ has reached
    // first_, reads go through with the caller's own capacity.
    if (handed_ < first_) capacity = std::min(capacity, std::max<size_t>(first_ - handed_, 2));
    const Status s = below_.Read(buffer, capacity, got);
    // Counts what was really handed out and not what was asked for, since the source below may
    // give less than the cap; the first piece then simply takes several reads.
    handed_ += got;
    return s;
  }

 private:
  ByteSource& below_;
  size_t first_, handed_ = 0;
};

// Wherever the text the pass reads is cut (the end of a block falls anywhere in a guide), the
// result is the same: above all, blanks that begin a line which turns out to hold nothing but
// left-out elements go with it, though the cut came before the pass knew.
TEST(MapPass, TheTextCutAnywhereGivesTheSameResult) {
  // The first guide has left-out elements on lines of their own, one of them indented with a tab
  // and a blank, and one sharing its line with a mapped programme. The second has a programme that
  // is cloned with its indent, followed by one that is only renamed.
  const std::string guides[] = {
      Lf({"<tv>", R"(  <channel id="gone"><display-name>G</display-name></channel>)",
          R"(  <channel id="b.tv">)", "  </channel>",
          R"(	 <programme channel="gone"><title>x</title></programme>)",
          R"(  <programme channel="b.tv"/>  <programme channel="gone"/>)", "</tv>"}),
      Lf({"<tv>", R"(  <programme channel="hd"><title>x</title></programme>)",
          R"(  <programme channel="c1"/>)", "</tv>"}),
  };
  for (const std::string& guide : guides) {
    for (const bool only_mapped : {true, false}) {
      // The reference result comes from the same pass without a forced cut. It shows only that
      // cuts make no difference; whether the text itself is right is left to the cases above.
      const PassOutput whole = RunMapPass(guide, kMap, 4096, 4096, only_mapped);
      ASSERT_TRUE(whole.status.ok());
      // The guide is counted with LF ends, but the text that is cut has CR LF, one byte more for
      // each line. With at most seven lines, the extra 20 take the cut past the end of the text,
      // where the first piece holds all of it.
      for (size_t cut = 1; cut < guide.size() + 20; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + (only_mapped ? ", only mapped" : ""));
        // The chain is put together by hand here because TwoPieces has to sit between the line
        // rules and the pass. In front of LineEndSource the cut would fall in the raw guide and
        // not in the text the pass sees.
        ChannelMap map;
        MapError error;
        ASSERT_TRUE(map.Parse(kMap, error));
        StringSource source(guide);
        LineEndSource lines(source);
        TwoPieces pieces(lines, cut);
        StringSink sink;
        LineWriter writer(sink, 4096, false);
        MapPass pass(map, only_mapped);
        ASSERT_TRUE(pass.Run(pieces, writer).ok());
        EXPECT_EQ(sink.bytes(), whole.bytes);
      }
    }
  }
}

// Read ahead in blocks: a long held element (its copies made from text gathered across many
// blocks, longer than the room in front of a lent block), then small elements again, give what
// reading the same text at once gives, at block sizes that cut anywhere.
TEST(MapPass, BlocksReadAheadGiveTheSameTextAroundALongHeldElement) {
  // The 300 small programmes on either side matter as much as the long one: those before it get
  // the pass reading block by block, and those after it show that it goes back to that once the
  // held text is done with.
  std::string guide = "<tv>\n";
  for (int i = 0; i < 300; ++i)
    guide += "  <programme channel=\"b.tv\"><title>T</title></programme>\n";
  // An element with several map lines has to be held until its end, as it is written out three
  // times, and its text of 100,000 bytes is longer than the smaller blocks below.
  guide += "  <programme start=\"202601010000\" channel=\"hd\"><desc>" + std::string(100'000, 'd') +
           "</desc></programme>\n";
  for (int i = 0; i < 300; ++i)
    guide += "  <programme channel=\"a.tv\"><title>U</title></programme>\n";
  guide += "</tv>\n";
  for (const bool only_mapped : {false, true}) {
    const PassOutput want = RunMapPass(guide, kMap, 4096, 4096, only_mapped);
    ASSERT_TRUE(want.status.ok());
    // Makes sure the reference really holds the clones; otherwise two results that both lack them
    // would compare equal and prove nothing.
    ASSERT_NE(want.bytes.find("hd.east"), std::string::npos);
    // In blocks of 16 KiB the long element spans at least six, and in blocks of 2 bytes tens of
    // thousands. The whole guide is about 134,000 bytes, so the 256 KiB block takes it in at once.
    for (size_t block : {2, 999, 16 * 1024, 100'000, 256 * 1024}) {
      SCOPED_TRACE(std::to_string(block) + (only_mapped ? ", only mapped" : ""));
      const PassOutput out = RunMapPass(guide, kMap, 4096, 4096, only_mapped, nullptr, block);
      ASSERT_TRUE(out.status.ok());
      // Compared inside EXPECT_TRUE so that a failure does not print both texts, each of them
      // several hundred thousand bytes long.
      EXPECT_TRUE(out.bytes == want.bytes);
    }
  }
}

// Memory follows the largest element: a guide of one long line of many small elements is
// remapped with the window staying small.
TEST(MapPass, AOneLineGuideOfManyElementsIsRemappedWhole) {
  // The guide comes to about 3.75 million bytes without a single line end, far more than one read,
  // so the pass has to write finished elements and move on although the line has not ended. The
  // start times stay as they are because a.tv has no shift in the map.
  std::string guide = "<tv>", want = "<tv>";
  for (int i = 0; i < 50'000; ++i) {
    guide += R"(<programme start="202601010000" channel="a.tv"><title>T</title></programme>)";
    want += R"(<programme start="202601010000" channel="x.tv"><title>T</title></programme>)";
  }
  guide += "</tv>";
  // The guide has no final line end, yet the output gets one.
  want += "</tv>\r\n";
  const PassOutput out = RunMapPass(guide, kMap, 4096, 4096);
  ASSERT_TRUE(out.status.ok());
  EXPECT_EQ(out.bytes, want);
}

}  // namespace

namespace {

// A channel the map does not name may be taken on as the pass meets it: the map grows, the
// channel and its later programmes are mapped, and the programmes it had before are counted.
TEST(MapPass, TakesOnAChannelMetLateWhenAsked) {
  // The order of the elements is what is tested: two programmes of "l&1" come before its channel
  // and one after it, and "skip" is a channel that is turned down. The id is escaped in the guide,
  // so the question has to be put with the plain form.
  const std::string guide = Lf({
      "<channel id=\"a\"/>",
      "<programme channel=\"a\"/>",
      "<programme channel=\"l&amp;1\"/>",
      "<programme channel=\"l&amp;1\"/>",
      "<channel id=\"l&amp;1\"/>",
      "<programme channel=\"l&amp;1\"/>",
      "<channel id=\"skip\"/>",
      "<programme channel=\"skip\"/>",
  });
  for (size_t read : {1, 5, 256 * 1024}) {
    SCOPED_TRACE(read);
    ChannelMap map;
    MapError error;
    ASSERT_TRUE(map.Parse("a\tA\n", error));
    StringSource source(guide, read);
    LineEndSource lines(source, read);
    StringSink sink;
    LineWriter writer(sink, 4096, false);
    // Only mapped elements are kept, so whatever is not taken on disappears from the output, which
    // makes the effect of each answer visible.
    MapPass pass(map, true);
    std::vector<std::string> asked;
    // Set before Run, and called while it is running, so map, error and asked must live until Run
    // is over. For "l&1" the map has to have its new lines before the answer is true, as the pass
    // goes on to map this very channel; both lines are added in one go, so it is cloned at once.
    // For any other id the && stops before Add and the map stays unchanged.
    pass.TakeLate([&](const std::string& id) {
      asked.push_back(id);
      return id == "l&1" && map.Add("l&1\tL\nl&1\tL2\n", error);
    });
    ASSERT_TRUE(pass.Run(lines, writer).ok());
    // The two early programmes of "l&1" are missing: they were left out before the channel was
    // met, and the pass does not go back. The later one is written twice, once for each added
    // line.
    EXPECT_EQ(sink.bytes(), CrLf({
                                "<channel id=\"A\"/>",
                                "<programme channel=\"A\"/>",
                                "<channel id=\"L\"/>",
                                "<channel id=\"L2\"/>",
                                "<programme channel=\"L\"/>",
                                "<programme channel=\"L2\"/>",
                            }));
    // Each unknown channel is asked about once, in guide order. The programmes of "l&1" come first
    // in the guide but ask nothing, and "a" is in the map from the start.
    EXPECT_EQ(asked, (std::vector<std::string>{"l&1", "skip"}));
    EXPECT_EQ(pass.counts().late_channels, 1u);
    // One channel was taken on, although it brought two map lines, and the two programmes lost
    // before it are reported so that the loss can be noticed. The programme of "skip" is not among
    // them, as that channel was never taken on.
    EXPECT_EQ(pass.counts().late_left_out_programmes, 2u);
    // The line of "a" and the two added lines of "l&1": lines that join the map during the pass
    // count as well.
    EXPECT_EQ(pass.counts().SeenCount(), 3u);
  }
}

}  // namespace
