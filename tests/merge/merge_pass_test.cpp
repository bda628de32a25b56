// The merge pass over guides in memory: what goes out and in what order, the lines an element
// left out takes with it, guides that are empty or cut short, and the same result whatever the
// sizes of the reads and wherever the pieces are cut.

#include "merge/merge_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "merge/late_channels.hpp"
#include "streams/line_ends.hpp"
#include "support/memory_stream.hpp"
#include "support/pass_runner.hpp"
#include "support/test_files.hpp"
#include "xmltv/xml_tag.hpp"

namespace {

std::string Programme(const std::string& channel, const std::string& start, const std::string& stop,
                      const std::string& title) {
  return "  <programme start=\"" + start + "\" stop=\"" + stop + "\" channel=\"" + channel +
         "\">\n    <title>" + title + "</title>\n  </programme>\n";
}

std::string Guide(const std::string& name, const std::vector<std::string>& channels,
                  const std::string& programmes) {
  std::string text = "<?xml version=\"1.0\"?>\n<tv source=\"" + name + "\">\n";
  for (const std::string& id : channels) {
    text += "  <channel id=\"" + id + "\">\n    <display-name>" + id + " of " + name +
            "</display-name>\n  </channel>\n";
  }
  return text + programmes + "</tv>\n";
}

TEST(MergePass, HigherGuidesFirstLowerOnesFillTheirGaps) {
  const std::string a = Guide("a", {"one", "two"},
                              Programme("one", "202601010600", "202601010700", "A1") +
                                  Programme("one", "202601010800", "202601010900", "A2") +
                                  Programme("two", "202601010600", "202601010700", "A3"));
  const std::string b = Guide("b", {"one", "three"},
                              Programme("one", "202601010700", "202601010800", "B gap") +
                                  Programme("one", "202601010830", "202601010930", "B over") +
                                  Programme("two", "202601010600", "202601010630", "B repeat") +
                                  Programme("three", "202601010600", "202601010700", "B3"));
  const MergeOutput out = RunMerge({a, b});
  ASSERT_TRUE(out.status.ok());
  // The first guide's opening, its channels, the second's new one, the programmes guide after
  // guide; what was left out took its lines with it.
  EXPECT_EQ(out.bytes,
            WithCrLf("<?xml version=\"1.0\"?>\n<tv source=\"a\">\n"
                     "  <channel id=\"one\">\n    <display-name>one of a</display-name>\n"
                     "  </channel>\n"
                     "  <channel id=\"two\">\n    <display-name>two of a</display-name>\n"
                     "  </channel>\n"
                     "  <channel id=\"three\">\n    <display-name>three of b</display-name>\n"
                     "  </channel>\n" +
                     Programme("one", "202601010600", "202601010700", "A1") +
                     Programme("one", "202601010800", "202601010900", "A2") +
                     Programme("two", "202601010600", "202601010700", "A3") +
                     Programme("one", "202601010700", "202601010800", "B gap") +
                     Programme("three", "202601010600", "202601010700", "B3") + "</tv>\n"));
  ASSERT_EQ(out.counts.guides.size(), 2u);
  const MergeCounts::FromGuide& from_a = out.counts.guides[0];
  const MergeCounts::FromGuide& from_b = out.counts.guides[1];
  EXPECT_EQ(from_a.channels, 2u);
  EXPECT_EQ(from_a.programmes, 3u);
  EXPECT_EQ(from_b.channels, 1u);
  EXPECT_EQ(from_b.programmes, 2u);
  EXPECT_EQ(from_b.overlapping, 1u);
  EXPECT_EQ(from_b.repeated, 1u);
  EXPECT_FALSE(from_a.empty || from_b.empty || from_a.cut_short || from_b.cut_short);
}

TEST(MergePass, EmptyGuidesAddNothingAndNeverGiveTheOpening) {
  const std::string full = Guide("full", {"one"}, Programme("one", "1", "2", "x"));
  struct Case {
    const char* name;
    std::vector<std::string> guides;
    std::string want;
    std::vector<bool> empty;
  } cases[] = {
      {"an empty second", {full, ""}, WithCrLf(full), {false, true}},
      {"a bare root second", {full, "<tv/>\n"}, WithCrLf(full), {false, true}},
      {"an empty first",
       {"<?xml version=\"1.0\"?>\n<tv>\n</tv>\n", full},
       WithCrLf(full),
       {true, false}},
      {"two empty ones around", {"", full, "<tv/>"}, WithCrLf(full), {true, false, true}},
      // No guide has an element: the first one's text stands.
      {"all empty", {"<tv>\n</tv>\n", "<tv/>\n"}, "<tv>\r\n</tv>\r\n", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeOutput out = RunMerge(c.guides);
    ASSERT_TRUE(out.status.ok());
    EXPECT_EQ(out.bytes, c.want);
    for (size_t g = 0; g < c.empty.size(); ++g) {
      EXPECT_EQ(out.counts.guides[g].empty, c.empty[g]) << g;
    }
  }
}

TEST(MergePass, AnElementLeftOutTakesItsLineOnlyWhenItHadItAlone) {
  const std::string a =
      "<tv><channel id=\"c\"/>\n<programme channel=\"c\" start=\"202601010600\"/>\n</tv>\n";
  struct Case {
    const char* name;
    std::string second, want;
  } cases[] = {
      {"a line of its own, indented",
       "<tv>\n  <programme channel=\"c\" start=\"202601010600\"/>  \n"
       "  <programme channel=\"c\" start=\"202601010700\"/>\n</tv>\n",
       "  <programme channel=\"c\" start=\"202601010700\"/>\r\n"},
      {"two on a line, the first left out",
       "<tv>\n<programme channel=\"c\" start=\"202601010600\"/> <programme channel=\"c\" "
       "start=\"202601010700\"/>\n</tv>\n",
       "<programme channel=\"c\" start=\"202601010700\"/>\r\n"},
      {"two on a line, the second left out",
       "<tv>\n<programme channel=\"c\" start=\"202601010700\"/><programme channel=\"c\" "
       "start=\"202601010600\"/>\n</tv>\n",
       "<programme channel=\"c\" start=\"202601010700\"/>\r\n"},
      {"one line for the whole guide",
       "<tv><programme channel=\"c\" start=\"202601010600\"/><programme channel=\"c\" "
       "start=\"202601010700\"/></tv>",
       "<programme channel=\"c\" start=\"202601010700\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeOutput out = RunMerge({a, c.second});
    ASSERT_TRUE(out.status.ok());
    EXPECT_EQ(out.bytes,
              "<tv><channel id=\"c\"/>\r\n<programme channel=\"c\" start=\"202601010600\"/>\r\n" +
                  c.want + "</tv>\r\n");
    EXPECT_EQ(out.counts.guides[1].repeated, 1u);
  }
}

TEST(MergePass, LateChannelsAndGuidesCutShort) {
  const std::string a =
      "<tv>\n<programme channel=\"x\" start=\"202601010600\"/>\n"
      "<channel id=\"x\"/>\n</tv>\n";
  const std::string b =
      "<tv>\n<channel id=\"x\"/>\n<channel id=\"y\"/>\n"
      "<programme channel=\"y\" start=\"202601010600\">\n<title>cut";
  const MergeOutput out = RunMerge({a, b});
  ASSERT_TRUE(out.status.ok());
  // a has no channel section: b's channels come before every programme, x among them, and
  // a's late element of x, met after them, goes with its line. The element b never ended is
  // left out.
  EXPECT_EQ(out.bytes,
            "<tv>\r\n<channel id=\"x\"/>\r\n<channel id=\"y\"/>\r\n"
            "<programme channel=\"x\" start=\"202601010600\"/>\r\n</tv>\r\n");
  EXPECT_EQ(out.counts.guides[0].channels, 0u);
  EXPECT_EQ(out.counts.guides[1].channels, 2u);
  EXPECT_FALSE(out.counts.guides[0].cut_short);
  EXPECT_TRUE(out.counts.guides[1].cut_short);
}

// A guide large enough for many pieces, with elements left out all through it.
std::string LongGuide(const std::string& name, int channels, int per_channel, int offset_minutes) {
  std::string programmes;
  for (int c = 0; c < channels; ++c) {
    for (int p = 0; p < per_channel; ++p) {
      const int start = offset_minutes + 30 * p;
      const auto at = [](int minutes) {
        char text[32];
        std::snprintf(text, sizeof text, "202601%02d%02d%02d00 +0000", 1 + minutes / 1440,
                      minutes / 60 % 24, minutes % 60);
        return std::string(text);
      };
      programmes += Programme("ch" + std::to_string(c), at(start), at(start + 30),
                              name + " " + std::to_string(p) + std::string(p % 7 * 40, 'x'));
    }
  }
  std::vector<std::string> ids;
  for (int c = 0; c < channels; ++c) ids.push_back("ch" + std::to_string(c));
  return Guide(name, ids, programmes);
}

// The merge of `guides`, read in chunks of `chunk` bytes (cut ahead with `ahead`, elements past
// `longest` bytes in pieces), gives the bytes and the counts of `whole`.
void ExpectAsWhole(const std::vector<std::string>& guides, const MergeOutput& whole, size_t chunk,
                   bool ahead, size_t longest) {
  SCOPED_TRACE("reads of " + std::to_string(chunk) + (ahead ? ", ahead" : "") +
               ", elements in pieces past " + std::to_string(longest));
  MergeOptions options;
  options.chunk = chunk;
  options.ahead = ahead;
  options.longest_whole = longest;
  const MergeOutput out = RunMerge(guides, options);
  ASSERT_TRUE(out.status.ok());
  EXPECT_TRUE(out.bytes == whole.bytes);
  EXPECT_EQ(out.counts.late_channels, whole.counts.late_channels);
  for (size_t g = 0; g < guides.size(); ++g) {
    EXPECT_EQ(out.counts.guides[g].channels, whole.counts.guides[g].channels);
    EXPECT_EQ(out.counts.guides[g].programmes, whole.counts.guides[g].programmes);
    EXPECT_EQ(out.counts.guides[g].overlapping, whole.counts.guides[g].overlapping);
  }
}

TEST(MergePass, SameResultWhateverTheReadsAndThePieces) {
  const std::vector<std::string> guides = {LongGuide("a", 9, 600, 0), LongGuide("b", 12, 600, 45),
                                           LongGuide("c", 3, 500, 15)};
  ASSERT_GT(guides[0].size(), 1u << 20);  // several pieces
  const MergeOutput whole = RunMerge(guides);
  ASSERT_TRUE(whole.status.ok());
  EXPECT_GT(whole.counts.guides[1].overlapping, 0u);
  EXPECT_GT(whole.counts.guides[1].programmes, 0u);  // ch9 to ch11 are b's own
  for (size_t chunk : {size_t{1} << 10, size_t{4093}, size_t{100000}}) {
    for (bool ahead : {false, true}) {
      // Elements past 40 or 333 bytes go out in pieces where a read ends inside them.
      ExpectAsWhole(guides, whole, chunk, ahead,
                    chunk == 4093   ? 40
                    : chunk == 1024 ? 333
                                    : kLongestWholeElement);
    }
  }
}

// Elements of any size are elements: longer than a piece, they go out in pieces, kept or left
// out whole by what their start tags say, with the lines they stand on. One whose end tag never
// comes, in a guide that ends with the root's, is left out as one cut short is; gone out in part,
// it runs to the root's end tag, as the guide stands.
TEST(MergePass, AnElementOfAnySizeIsKeptOrLeftOutWhole) {
  const std::string desc = std::string(20 << 20, 'd');  // longer than any piece
  const std::string icon = std::string(3 << 20, 'i');   // a channel's, longer than a piece too
  const std::string big =
      "  <programme start=\"202601010000\" channel=\"one\"><desc>" + desc + "</desc></programme>\n";
  const std::string a = Guide("a", {"one"}, big + Programme("one", "202601010100", "", "A2"));
  const std::string b = "<tv>\n  <channel id=\"two\"><icon src=\"" + icon + "\"/></channel>  \n" +
                        big + Programme("two", "202601010000", "", "B1") + big + "</tv>\n";
  const std::string want = WithCrLf(
      "<?xml version=\"1.0\"?>\n<tv source=\"a\">\n  <channel id=\"one\">\n"
      "    <display-name>one of a</display-name>\n  </channel>\n  <channel id=\"two\">"
      "<icon src=\"" +
      icon + "\"/></channel>\n" + big + Programme("one", "202601010100", "", "A2") +
      Programme("two", "202601010000", "", "B1") + "</tv>\n");
  const std::string lost = "<tv>\n<programme channel=\"c\" start=\"202601010000\"><title>lost\n" +
                           std::string(2 << 20, 'x') +
                           "\n<programme channel=\"c\" start=\"202601010000\"/>\n</tv>\n";
  for (bool ahead : {false, true}) {
    for (size_t chunk : {size_t{65536}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(ahead ? "ahead" : "in turn") + ", reads of " +
                   std::to_string(chunk));
      MergeOptions options;
      options.ahead = ahead;
      options.chunk = chunk;
      const MergeOutput out = RunMerge({a, b}, options);
      ASSERT_TRUE(out.status.ok());
      EXPECT_TRUE(out.bytes == want) << out.bytes.size() << " bytes, not " << want.size();
      EXPECT_EQ(out.counts.guides[1].repeated, 2u);
      EXPECT_EQ(out.counts.guides[1].channels, 1u);
      const MergeOutput damaged = RunMerge({lost}, options);
      ASSERT_TRUE(damaged.status.ok());
      EXPECT_TRUE(damaged.bytes == WithCrLf(lost));
      EXPECT_EQ(damaged.counts.guides[0].repeated, 0u);
      EXPECT_TRUE(damaged.counts.guides[0].cut_short && damaged.counts.guides[0].cut_kept);
      // Short, it is left out, as an element a guide is cut short in is: nothing of it goes out.
      const MergeOutput small = RunMerge(
          {"<tv>\n<programme channel=\"c\" start=\"202601010000\"><i>lost\n</tv>\n", a}, options);
      ASSERT_TRUE(small.status.ok());
      EXPECT_TRUE(small.bytes == WithCrLf(a));
      // Found ahead, after the programmes, a long channel element is found whole.
      const std::string late_guide = "<tv>\n" + Programme("two", "202601010000", "", "B1") +
                                     "  <channel id=\"two\"><icon src=\"" + icon +
                                     "\"/></channel>\n</tv>\n";
      StringSource source(late_guide, chunk);
      LineEndSource lines(source);
      const std::unique_ptr<PieceSource> pieces = MakePieceSource(lines, ahead);
      std::vector<LateChannel> late;
      ASSERT_TRUE(FindLateChannels(*pieces, late).ok());
      ASSERT_EQ(late.size(), 1u);
      EXPECT_EQ(late[0].id, "two");
      EXPECT_TRUE(late[0].text ==
                  "  <channel id=\"two\"><icon src=\"" + icon + "\"/></channel>\r\n");
      EXPECT_TRUE(small.counts.guides[0].cut_short && !small.counts.guides[0].cut_kept);
    }
  }
}

// Elements that go out in pieces, wherever the reads end inside them, give what whole ones give:
// kept or left out with their lines, in the channel sections and among the programmes.
TEST(MergePass, ElementsInPiecesGiveWhatWholeOnesGive) {
  // Long elements, two to a line, and a channel after the programmes, all through the guide.
  std::string shared_lines = "<tv>\n  <channel id=\"ch1\"><display-name>" + std::string(300, 'n') +
                             "</display-name></channel>  <channel id=\"z\"/>\n";
  for (int i = 0; i < 2000; ++i) {
    char start[32];
    std::snprintf(start, sizeof start, "202601%02d%02d0000 +0000", 1 + i / 24, i % 24);
    shared_lines += "  <programme start=\"" + std::string(start) + "\" channel=\"ch" +
                    std::to_string(i % 3) + "\"><desc>" + std::string(100 + i % 500, 'd') +
                    "</desc></programme>  <programme start=\"" + start + "\" channel=\"z\">" +
                    "<title>" + std::string(i % 300, 't') + "</title></programme>\n";
    if (i % 500 == 7) {
      shared_lines += "  <channel id=\"late" + std::to_string(i) + "\"><display-name>" +
                      std::string(250, 'l') + "</display-name></channel>\n";
    }
  }
  shared_lines += "</tv>\n";
  const std::vector<std::string> guides = {LongGuide("a", 3, 600, 0), shared_lines,
                                           LongGuide("b", 4, 600, 45)};
  const MergeOutput whole = RunMerge(guides);
  ASSERT_TRUE(whole.status.ok());
  ASSERT_GT(guides[1].size(), size_t{1} << 20);  // read in several blocks
  for (size_t chunk : {size_t{97}, size_t{4093}}) {
    for (size_t longest : {size_t{8}, size_t{50}, size_t{200}}) {
      for (bool ahead : {false, true}) ExpectAsWhole(guides, whole, chunk, ahead, longest);
    }
  }
}

TEST(MergePass, AFailureToReadOrWriteEndsIt) {
  const std::vector<std::string> guides = {LongGuide("a", 4, 400, 0), LongGuide("b", 4, 400, 45)};
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "ahead" : "in turn");
    for (size_t failing : {size_t{0}, size_t{1}}) {
      MergeOptions options;
      options.ahead = ahead;
      options.chunk = 65536;
      options.failing = failing;
      options.fail_from = 300000;
      const MergeOutput out = RunMerge(guides, options);
      EXPECT_EQ(out.status.step, Step::ReadInput) << failing;
    }
    MergeOptions options;
    options.ahead = ahead;
    options.fail_write = 3;
    EXPECT_EQ(RunMerge(guides, options).status.step, Step::WriteOutput);
  }
}

}  // namespace
