// The map pass on workers against one pass over the whole text: the same bytes and the same
// counts wherever the text is cut into pieces, whatever runs across the cuts.
#include "parallel/parallel_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/pass_runner.hpp"

namespace {

// Seven lines with tabs between the fields. hd stands on three of them, so an element of hd has
// clones to be written, two of them with shifted times. R&D is written plainly here and as R&amp;D
// in the guides. The guides' gone and u1 stand on no line, which gives the runs with only_mapped
// something to leave out.
const char kMap[] =
    "a.tv\tx.tv\tNew A\n"
    "b.tv\ty.tv\n"
    "R&D\trd.tv\n"
    "c1\tc2\tC two\n"
    "hd\thd.sd\tHD (SD)\n"
    "hd\thd.hd\t\t+1\n"
    "hd\thd.east\tEast\t-1:30\n";

// The mappings a pass saw, as many as the map has lines.
std::vector<uint8_t> Seen(std::vector<uint8_t> seen, size_t lines) {
  // Pads with zeros, so that a vector which ends early equals one that spells out the same
  // mappings as not seen: {1} and {1, 0} both become {1, 0}. lines must not be less than
  // seen.size(), or resize would drop entries; ExpectSameCounts passes the larger of the two
  // sizes.
  seen.resize(lines, 0);
  return seen;
}

// The late-channel counters are not compared here: the test that has late channels checks them
// itself. These are EXPECTs, so one wrong count does not hide the others.
void ExpectSameCounts(const MapCounts& got, const MapCounts& want) {
  const size_t lines = std::max(got.seen.size(), want.seen.size());
  EXPECT_EQ(Seen(got.seen, lines), Seen(want.seen, lines));
  EXPECT_EQ(got.left_out_channels, want.left_out_channels);
  EXPECT_EQ(got.left_out_programmes, want.left_out_programmes);
  EXPECT_EQ(got.unshifted_times, want.unshifted_times);
}

// The guide on workers, in blocks of each size, against one pass, with and without leaving out.
void ExpectAsOnePass(const std::string& guide, const std::vector<size_t>& blocks,
                     const std::vector<int>& workers) {
  for (const bool only_mapped : {false, true}) {
    MapCounts want_counts;
    const PassOutput want = RunMapPass(guide, kMap, 4096, 4096, only_mapped, &want_counts);
    ASSERT_TRUE(want.status.ok());
    for (const size_t block : blocks) {
      for (const int n : workers) {
        for (const bool at_offsets : {false, true}) {
          SCOPED_TRACE("blocks of " + std::to_string(block) + ", " + std::to_string(n) +
                       " workers" + (only_mapped ? ", only mapped" : "") +
                       (at_offsets ? ", read at offsets" : ""));
          MapCounts counts;
          const PassOutput out =
              RunMapPassOnWorkers(guide, kMap, block, n, only_mapped, &counts, at_offsets);
          // A failed ASSERT leaves this helper, not the test: the first combination that differs
          // ends the work on this guide, and the caller goes on to its next one.
          ASSERT_TRUE(out.status.ok());
          ASSERT_EQ(out.bytes, want.bytes);
          ExpectSameCounts(counts, want_counts);
        }
      }
    }
  }
}

// Each programme takes three lines when end is a line end. The four digits after the date count up
// from 1000, so i = 5 gives start="202601011005 +0100", and the remainder keeps them at four
// digits, 2299 at most. The stop is shorter and has no zone, so the two times of an element differ
// in form.
std::string Programmes(const std::string& channel, int count, const std::string& end = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "  <programme start=\"20260101" + std::to_string(1000 + i % 1300) +
            " +0100\" stop=\"2026010123\" channel=\"" + channel + "\">" + end + "    <title>T" +
            std::to_string(i) + "</title>" + end + "  </programme>" + end;
  }
  return text;
}

struct Case {
  const char* name;
  std::string guide;
};

// Guides whose cuts fall where a new pass must not begin, or where the line rules have more to
// do than end lines.
TEST(ParallelMapPass, GivesWhatOnePassGivesWhereverThePiecesEnd) {
  const std::string channels =
      "<?xml version=\"1.0\"?>\n<tv>\n"
      "  <channel id=\"a.tv\">\n    <display-name>A</display-name>\n  </channel>\n"
      "  <channel id=\"hd\"><display-name>H</display-name></channel>\n"
      "  <channel id=\"gone\"><display-name>G</display-name></channel>\n";
  // Twenty programmes for each outcome: a.tv has one line in the map, hd three and gone none. At
  // about 110 bytes a programme this runs over several blocks even when they are of 1024 bytes.
  const std::string mixed =
      Programmes("a.tv", 20) + Programmes("hd", 20) + Programmes("gone", 20) + "</tv>\n";
  // A case holds no expected output, since the single pass supplies it. That is why a guide here
  // may be malformed, cut short or empty: both ways only have to agree on it.
  const Case cases[] = {
      {"one element a line", channels + mixed},
      {"CR LF and lone CRs",
       [&] {
         std::string g = channels + mixed;
         std::string out;
         // The choice goes by the offset of the byte in g, which mixes both forms in one guide.
         // The first line feed is at 21, a multiple of 3, and becomes CR CR LF; the next is at 26
         // and becomes CR LF.
         for (size_t i = 0; i < g.size(); ++i)
           out += g[i] == '\n' ? (i % 3 ? "\r\n" : "\r\r\n") : std::string(1, g[i]);
         return out;
       }()},
      {"a comment across many lines that look like programmes",
       channels + Programmes("hd", 10) + "  <!-- old:\n" + Programmes("hd", 30) + "  -->\n" +
           Programmes("a.tv", 10) + "</tv>\n"},
      {"a held element across many lines",
       channels + "  <programme channel=\"hd\" start=\"202601011000\">\n" + std::string(3000, 'x') +
           "\n" + Programmes("hd", 5) + "  </programme>\n" + Programmes("gone", 10) + "</tv>\n"},
      {"a programme with no end tag", channels + "  <programme channel=\"hd\">\n" +
                                          Programmes("gone", 30) + Programmes("a.tv", 5) +
                                          "</tv>\n"},
      {"a left-out element across cuts", channels + "  <programme channel=\"gone\">\n" +
                                             Programmes("a.tv", 20) + "  </programme>\n" +
                                             Programmes("hd", 5) + "</tv>\n"},
      {"a tag across lines", channels + Programmes("hd", 10) +
                                 "  <programme\n channel=\"hd\"\n>\n" + Programmes("a.tv", 10) +
                                 "  </programme>\n</tv>\n"},
      {"the whole guide on one line",
       [&] {
         std::string g = channels + mixed;
         // With the line feeds gone there is no line end in the text to cut at, however small the
         // blocks are.
         std::erase(g, '\n');
         return g;
       }()},
      {"one line of whole blocks, no line end",
       [&] {
         std::string g = channels + mixed;
         std::erase(g, '\n');
         // The spaces bring the text to exactly 65536 bytes, the last 5 being the end tag, so it
         // is a whole number of blocks of 16, 64, 1024 and 65536 and the last block is full. g
         // must stay shorter than 65531 bytes, or the unsigned subtraction wraps round to a huge
         // count.
         return g + std::string(64 * 1024 - 5 - g.size(), ' ') + "</tv>";
       }()},
      {"a last line of clones longer than a block, no line end, whole blocks",
       [&] {
         const std::string last =
             "  <programme channel=\"hd\"><title>" + std::string(200, 't') + "</title></programme>";
         const std::string g = channels + mixed;
         // Again 65536 bytes in all: the padding leaves room for g, one line feed and last. last
         // is 253 bytes long, so it spans several blocks of 16, 64 or 100, and being for hd it is
         // cloned. As above, g must leave room for the padding.
         return g + std::string(64 * 1024 - last.size() - 1 - g.size(), ' ') + "\n" + last;
       }()},
      {"no line end at the end", channels + mixed + "  <programme channel=\"hd\"/>"},
      {"a programme's start cut short after a left-out one with no end tag",
       channels + Programmes("hd", 30) + "<programme start=\"2026022823\" channel=\"gone\">\r\n" +
           "  <programme channel=\"a.tv\"><title>T</title></programme>\r\n  <progr\x1a" +
           Programmes("a.tv", 5)},
      {"a line of a CR alone before a 0x1A",
       channels + Programmes("hd", 20) + "\r\x1a" + Programmes("a.tv", 20)},
      {"a line of a CR alone before a 0x1A, after a line end",
       channels + Programmes("hd", 20) + "\n\r\x1a" + Programmes("a.tv", 20)},
      {"a line of a CR alone before a 0x1A, after a CR LF",
       channels + Programmes("hd", 20, "\r\n") + "\r\x1a" + Programmes("a.tv", 20)},
      {"cut short in an element left out, after a stray line, pieces after the first",
       "<tv>\n  <channel id=\"a.tv\"/>\n  stray\n  <channel id=\"gone\">\n" +
           std::string(300, 'x') + "\n  <channel id=\"gone\">\n"},
      {"cut short a little after a root's end tag in the text",
       channels + Programmes("hd", 20) + "  <programme channel=\"gone\">T</tv>x\n" +
           Programmes("hd", 1) + "  <programme channel=\"hd\">\n"},
      {"a line of a CR alone, and a 0x1A that begins a piece of 16",
       std::string(14, 'x') + "\n\r\x1a" + mixed},
      {"a line of a CR alone, and a 0x1A that begins a piece of 64",
       std::string(62, 'x') + "\n\r\x1a" + mixed},
      {"a 0x1A ends the text", channels + Programmes("hd", 20) + "\x1a" + Programmes("a.tv", 20)},
      {"a 0x1A at the start of a line", channels + Programmes("hd", 20) + "\x1a\n" + mixed},
      {"a 0x1A first", "\x1a" + channels + mixed},
      {"cut short in a programme",
       channels + Programmes("hd", 30) + "  <programme channel=\"hd\">"},
      {"text before the first element", "\n\n  \n" + channels + mixed},
      {"nothing", ""},
      {"line ends only", std::string(500, '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases depend on the sizes 16 and 64: after 14 x's the line feed is at 14, the CR at 15
    // and the 0x1A at 16, the first byte of the second block; with 62 x's it is at 64. Keep both
    // sizes if this list changes. A block of 64 * 1024 holds each of these guides whole.
    ExpectAsOnePass(c.guide, {16, 64, 100, 333, 1024, 64 * 1024}, {2, 3, 8});
  }
}

// Random guides of every layout, random blocks.
TEST(ParallelMapPass, GivesWhatOnePassGivesOnRandomGuides) {
  // A new seed on each run, shown when a check fails. To repeat a failure, put that number here;
  // the guides come out the same only with the same standard library, as uniform_int_distribution
  // may differ between libraries.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> ids = {"a.tv", "b.tv", "hd", "c1", "gone", "R&amp;D", "u1"};
  // The line feed is listed twice to come up twice as often. The first two entries must be line
  // ends, because the channels take theirs with pick(2); the empty one puts neighbours on the same
  // line.
  const std::vector<std::string> ends = {"\n", "\r\n", "\n", "\r", ""};
  // Gives 0 to n - 1. n must not be 0, or n - 1 wraps round.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int i = 0; i < 60; ++i) {
    std::string guide = "<tv>\n";
    const std::string inner = ends[pick(ends.size())];  // within an element
    for (size_t c = 0; c < ids.size(); ++c) {
      guide += "  <channel id=\"" + ids[c] + "\">" + inner + "<display-name>N" + std::to_string(c) +
               "</display-name>" + inner + "</channel>" + ends[pick(2)];
    }
    for (int p = 0, count = 50 + static_cast<int>(pick(400)); p < count; ++p) {
      const std::string& id = ids[pick(ids.size())];
      // Cases 0 to 2 come up once in twelve each, and the other nine draws give a complete
      // programme.
      switch (pick(12)) {
        case 0:
          guide += "<!-- " + inner + "<programme channel=\"hd\">" + inner + " -->";
          break;
        case 1:
          guide += "  <programme channel=\"" + id + "\"/>";
          break;
        case 2:
          guide += "<programme start=\"2026022823\" stop=\"20260301\" channel=\"" + id + "\">";
          break;  // no end tag, or a later one's
        default:
          // Half past eleven at night on the last day of February 2026, so that a shift of one
          // hour forward has to carry into the next month: 202602282330 becomes 202603010030. Half
          // of these starts have no zone.
          guide += "  <programme start=\"202602282330" + std::string(pick(2) ? "" : " +0100") +
                   "\" channel=\"" + id + "\">" + inner + "<title>T" + std::to_string(p) +
                   "</title>" + inner + "</programme>";
      }
      // One time in four a blank stands in place of a line end, so the next element begins in the
      // middle of a line.
      guide += pick(4) == 0 ? " " : ends[pick(ends.size())];
    }
    guide += "</tv>" + ends[pick(ends.size())];
    // One guide in ten gets a 0x1A somewhere before its last byte, be it inside a tag, a comment
    // or a line end.
    if (pick(10) == 0) guide.insert(pick(guide.size()), "\x1a");
    const size_t block = 16 + pick(3000);
    const int workers = 2 + static_cast<int>(pick(4));
    SCOPED_TRACE("guide " + std::to_string(i));
    ExpectAsOnePass(guide, {block}, {workers});
  }
}

// A channel met after the programmes began, which the map then takes on: its programmes after
// it are mapped, those before it counted; pieces passed by the map before it grew do not count.
TEST(ParallelMapPass, TakesOnAChannelMetLateAsOnePassDoes) {
  // Of the 55 programmes of late.tv, 20 come before its channel and 35 after it. other is met late
  // too but is refused, so its programmes are left out like those of gone.
  const std::string guide = "<tv>\n  <channel id=\"a.tv\"/>\n  <channel id=\"gone\"/>\n" +
                            Programmes("a.tv", 30) + Programmes("late.tv", 20) +
                            "  <channel id=\"late.tv\"/>\n" + Programmes("late.tv", 30) +
                            Programmes("gone", 20) + "  <channel id=\"other\"/>\n" +
                            Programmes("other", 10) + Programmes("late.tv", 5) + "</tv>\n";
  // What a fitting run asks: the ids met before are never taken; late.tv is.
  struct Fit {
    ChannelMap map;
    std::unordered_set<std::string> known = {"a.tv", "gone"};
    // The lambda holds this, so a Fit must not be copied: the copy's take would go on changing the
    // map and the ids of the first one.
    MapPass::Late take = [this](const std::string& id) {
      MapError error;
      // The order matters: the insert comes first, so an id that is refused is remembered too, and
      // Add runs only for late.tv and only the first time it is asked about.
      return known.insert(id).second && id == "late.tv" && map.Add("late.tv\tlate.new", error);
    };
    Fit() {
      MapError error;
      // An EXPECT, because a fatal assertion returns from its function and cannot be used in a
      // constructor.
      EXPECT_TRUE(map.Parse("a.tv\tx.tv\n", error));
    }
  };
  Fit one;
  StringSource source(guide);
  LineEndSource lines(source);
  StringSink sink;
  LineWriter writer(sink, 4096, false);
  MapPass pass(one.map, true);
  pass.TakeLate(one.take);
  ASSERT_TRUE(pass.Run(lines, writer).ok());
  // The single pass is checked against known numbers first; otherwise both ways could agree on a
  // wrong count.
  ASSERT_EQ(pass.counts().late_channels, 1u);
  ASSERT_EQ(pass.counts().late_left_out_programmes, 20u);
  for (const size_t block : {64, 333, 4096}) {
    for (const int workers : {2, 4}) {
      for (const bool at_offsets : {false, true}) {
        SCOPED_TRACE("blocks of " + std::to_string(block) + ", " + std::to_string(workers) +
                     " workers" + (at_offsets ? ", read at offsets" : ""));
        // A new Fit for each run, as a run changes it: with late.tv already in known, take would
        // refuse it and the channel would not be met late again.
        Fit many;
        StringSource text(guide);
        if (at_offsets) text.ReadAtToo();
        StringSink out;
        LineWriter to(out, 4096, false);
        MapCounts counts;
        // Points at the same set that take inserts into, so many has to outlive the run.
        const LateChannels late{&many.known, many.take};
        ASSERT_TRUE(
            RunParallelMapPass(many.map, true, text, to, {workers, block, &late}, counts).ok());
        EXPECT_EQ(out.bytes(), sink.bytes());
        ExpectSameCounts(counts, pass.counts());
        EXPECT_EQ(counts.late_channels, 1u);
        EXPECT_EQ(counts.late_left_out_programmes, 20u);
      }
    }
  }
}

// A failure to read is reported, after what came before it and nothing of what came after.
TEST(ParallelMapPass, ReportsAFailureToReadAfterTheTextBeforeIt) {
  const std::string guide = "<tv>\n  <channel id=\"hd\"/>\n" + Programmes("hd", 200) + "</tv>\n";
  const PassOutput whole = RunMapPass(guide, kMap);
  ASSERT_TRUE(whole.status.ok());
  // Failing from 0 leaves nothing to read, 700 lies in the third block of 256, and the last value
  // spares all but the final line feed.
  for (const size_t fail_from :
       {size_t{0}, size_t{1}, size_t{700}, guide.size() / 2, guide.size() - 1}) {
    SCOPED_TRACE("failing from byte " + std::to_string(fail_from));
    for (const bool at_offsets : {false, true}) {
      SCOPED_TRACE(at_offsets ? "read at offsets" : "read in order");
      const PassOutput out =
          RunMapPassOnWorkers(guide, kMap, 256, 3, false, nullptr, at_offsets, 100, fail_from);
      EXPECT_EQ(out.status.step, Step::ReadInput);
      EXPECT_EQ(out.status.error, EIO);
      // Asks that the output be a prefix of the whole output, not that it have a certain length;
      // an output longer than the whole fails too, since substr stops at the end.
      EXPECT_EQ(whole.bytes.substr(0, out.bytes.size()), out.bytes);
    }
  }
}

}  // namespace
