/*
 * Feeds guide lines one by one through RewriteLineByMap and compares the text and the pass state
 * with what the map asks for. A ChannelMap is parsed first and stays constant, while a
 * MapPassState carries over from line to line which channel is open and which mappings have been
 * met. Each line comes back either rewritten in a buffer or untouched, and the return value tells
 * which. The table covers id matching, escaping and display names, and the last test covers the
 * seen flags.
 */
#include "map_rewrite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The sw1/sw2 pair is a swap and c1, c2, c3 a chain, so a value looked up again after its
// replacement would show: c1 would end as c3 instead of c2, and sw1 would come back as sw1. The
// amp line holds characters whose escaping depends on where they are written.
const char kMap[] =
    "a.tv\tx.tv\tNew A\n"
    "b.tv\ty.tv\n"
    "R&D\trd.tv\n"
    "amp\tA&B<\"'\tAmp & <Co>\n"
    "sw1\tsw2\n"
    "sw2\tsw1\n"
    "c1\tc2\tC two\n"
    "c2\tc3\tC three\n";

// Lines in order through one map pass, from a fresh state.
// The lines after the map's rule; `seen`, when given, receives how many mappings were seen.
std::vector<std::string> RunLines(const std::vector<std::string>& lines, const ChannelMap& map,
                                  size_t* seen = nullptr) {
  // One state serves all lines, because a channel's opening and its display name may stand on
  // different lines. A state made anew for each line would leave such a name unchanged.
  MapPassState state(map);
  std::vector<std::string> out;
  std::string changed;
  for (const std::string& line : lines) {
    // The buffer counts only when the call returns true; otherwise the input line itself is the
    // result, so what an earlier line left in the buffer must not be used.
    out.push_back(RewriteLineByMap(line, map, state, changed) ? changed : line);
  }
  // The state holds one flag per mapping, and those equal to 1 are counted, so opening a channel
  // again adds nothing.
  if (seen != nullptr)
    *seen = static_cast<size_t>(std::count(state.seen.begin(), state.seen.end(), 1));
  return out;
}

// Ids are compared whole and after unescaping, so R&amp;D in the guide finds R&D in the map. The
// new id is escaped for the quotes around it: inside double quotes a double quote becomes &quot;
// and an apostrophe stays, inside single quotes it is the other way round. A new display name
// replaces the first one after a mapped channel's opening, and that chance is used up even when
// the element is split across lines and cannot be replaced.
TEST(RewriteLineByMap, RewritesExactIdsAndFirstDisplayNames) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    Lines lines, want;
  } cases[] = {
      {"exact match",
       {R"(<programme start="1" channel="a.tv" stop="2">)"},
       {R"(<programme start="1" channel="x.tv" stop="2">)"}},
      {"a prefix or a longer value is another id",
       {R"(<programme channel="a.tv.uk"><programme channel="a.t">)"},
       {R"(<programme channel="a.tv.uk"><programme channel="a.t">)"}},
      {"single quotes", {R"(<programme channel='b.tv'>)"}, {R"(<programme channel='y.tv'>)"}},
      {"quotes of two kinds are no value",
       {R"(<programme channel="a.tv'>)"},
       {R"(<programme channel="a.tv'>)"}},
      {"an escaped old id",
       {R"(<programme channel="R&amp;D">)"},
       {R"(<programme channel="rd.tv">)"}},
      {"the new id escaped for its quotes",
       {R"(<programme channel="amp"><x channel='amp'/>)"},
       {R"(<programme channel="A&amp;B&lt;&quot;'"><x channel='A&amp;B&lt;"&apos;'/>)"}},
      {"every match of a line",
       {R"(<programme channel="a.tv"><previously-shown channel="b.tv"/></programme>)"},
       {R"(<programme channel="x.tv"><previously-shown channel="y.tv"/></programme>)"}},
      {"a swap moves each value once",
       {R"(<p channel="sw1"/><p channel="sw2"/>)"},
       {R"(<p channel="sw2"/><p channel="sw1"/>)"}},
      {"a chain moves each value once",
       {R"(<p channel="c1"/><p channel="c2"/>)"},
       {R"(<p channel="c2"/><p channel="c3"/>)"}},
      {"the first display name of the channel, on its own line",
       {R"(<channel id="a.tv">)", "<display-name>Old</display-name>",
        "<display-name>Alt</display-name>", "</channel>"},
       {R"(<channel id="x.tv">)", "<display-name>New A</display-name>",
        "<display-name>Alt</display-name>", "</channel>"}},
      {"a display name with attributes, escaped as text",
       {R"(<channel id="amp"><display-name lang="en">Old</display-name>)"},
       {R"(<channel id="A&amp;B&lt;&quot;'"><display-name lang="en">Amp &amp; &lt;Co&gt;</display-name>)"}},
      {"only the first display name, on the opening's line",
       {R"(<channel id="a.tv"><display-name>A</display-name><display-name>2</display-name>)"},
       {R"(<channel id="x.tv"><display-name>New A</display-name><display-name>2</display-name>)"}},
      {"a display name split across lines stays, and was the first",
       {R"(<channel id="a.tv">)", "<display-name>Old", "</display-name>",
        "<display-name>Alt</display-name>"},
       {R"(<channel id="x.tv">)", "<display-name>Old", "</display-name>",
        "<display-name>Alt</display-name>"}},
      {"the next channel ends the wait for a display name",
       {R"(<channel id="a.tv">)", R"(<channel id="other">)", "<display-name>O</display-name>"},
       {R"(<channel id="x.tv">)", R"(<channel id="other">)", "<display-name>O</display-name>"}},
      {"a channel without a new name keeps its names",
       {R"(<channel id="b.tv"><display-name>B</display-name>)"},
       {R"(<channel id="y.tv"><display-name>B</display-name>)"}},
      {"a longer element name is no display name",
       {R"(<channel id="a.tv"><display-names>x</display-names><display-name>A</display-name>)"},
       {R"(<channel id="x.tv"><display-names>x</display-names><display-name>New A</display-name>)"}},
      {"a whole guide on one line",
       {R"(<tv><channel id="c1"><display-name>1</display-name></channel><channel id="c2">)"
        R"(<display-name>2</display-name></channel><programme channel="c1"/>)"
        R"(<programme channel="c2"/></tv>)"},
       {R"(<tv><channel id="c2"><display-name>C two</display-name></channel><channel id="c3">)"
        R"(<display-name>C three</display-name></channel><programme channel="c2"/>)"
        R"(<programme channel="c3"/></tv>)"}},
      {"unmapped ids and plain lines stay",
       {R"(<programme channel="zz">)", "", "channel=", R"(channel id=")", "<display-name>"},
       {R"(<programme channel="zz">)", "", "channel=", R"(channel id=")", "<display-name>"}},
  };
  // Each case parses its own map and starts from a fresh state, so the order of the cases does not
  // matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelMap map;
    MapError error;
    // A failed parse ends the whole test here, as no later case could mean anything without the
    // map.
    ASSERT_TRUE(map.Parse(kMap, error));
    EXPECT_EQ(RunLines(c.lines, map), c.want);
  }
}

TEST(RewriteLineByMap, NotesWhichMappedChannelsTheGuideOpens) {
  ChannelMap map;
  MapError error;
  ASSERT_TRUE(map.Parse(kMap, error));
  size_t seen = 0;
  // Channels a.tv and c1 are opened, a.tv twice, and b.tv appears just in a programme, which
  // leaves two flags set.
  RunLines({R"(<channel id="a.tv">)", R"(<programme channel="b.tv">)", R"(<channel id="c1">)",
            R"(<channel id="a.tv">)"},
           map, &seen);
  EXPECT_EQ(seen, 2u) << "a reference alone does not count, a repeat counts once";
}

}  // namespace
