/*
 * Runs one table of guide elements through two ways of leaving out named children: DropChildren
 * takes the whole element at once, and ChildDropStream takes the same bytes in pieces. Both are
 * held to the same expected text and count, so a new row tests both. The stream needs a fresh
 * object for each element, with Write for the pieces in order, then Finish once, before the output
 * and dropped() are compared.
 */
#include "xmltv/child_drop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<std::string> names;
  std::string element, output;
  // Counts the children left out, not what is nested in them: the credits row holds an actor and
  // still gives 1.
  size_t dropped;
};

// A child alone on its line takes its indent and line end along. Where text shares the line, only
// the element's own bytes go: "  <desc>D</desc> x" leaves three spaces and the x, two from the
// indent and one from before the x.
const Case kCases[] = {
    {"a child on its own line takes the line",
     {"desc"},
     "<programme>\r\n  <title>T</title>\r\n  <desc lang=\"en\">D</desc>\r\n</programme>",
     "<programme>\r\n  <title>T</title>\r\n</programme>",
     1},
    {"children on one line go, the line stays",
     {"desc"},
     "<programme><title>T</title><desc>D</desc><desc>E</desc></programme>",
     "<programme><title>T</title></programme>",
     2},
    {"content over lines and nested elements go with the child",
     {"credits"},
     "<programme>\r\n  <credits>\r\n    <actor>A</actor>\r\n  </credits>\r\n  <title>T</title>\r\n"
     "</programme>",
     "<programme>\r\n  <title>T</title>\r\n</programme>",
     1},
    {"an empty child",
     {"icon"},
     "<programme>\r\n  <icon src=\"x\" />\r\n  <title>T</title>\r\n</programme>",
     "<programme>\r\n  <title>T</title>\r\n</programme>",
     1},
    {"a grandchild of that name stays",
     {"icon", "value"},
     "<programme><rating><value>5</value><icon src=\"r\"/></rating><icon src=\"p\"/></programme>",
     "<programme><rating><value>5</value><icon src=\"r\"/></rating></programme>",
     1},
    {"several names, text beside a child on its line stays",
     {"desc", "rating"},
     "<programme>\r\n  <desc>D</desc> x\r\n  <rating system=\"a\"><value>1</value></rating>\r\n"
     "</programme>",
     "<programme>\r\n   x\r\n</programme>",
     2},
    {"names are compared whole",
     {"desc"},
     "<programme><description>D</description><desc-x/><title>T</title></programme>",
     "<programme><description>D</description><desc-x/><title>T</title></programme>",
     0},
    {"comments and CDATA do not confuse it",
     {"desc"},
     "<programme><!-- <desc> --><desc><![CDATA[</desc>]]></desc><title>T</title></programme>",
     "<programme><!-- <desc> --><title>T</title></programme>",
     1},
    {"a '<' in text is no tag",
     {"desc"},
     "<programme><title>1 <3 < 2</title><desc>D</desc></programme>",
     "<programme><title>1 <3 < 2</title></programme>",
     1},
    {"a '>' in a quoted value",
     {"desc"},
     "<programme><title a=\"x>y\">T</title><desc b='>'>D</desc></programme>",
     "<programme><title a=\"x>y\">T</title></programme>",
     1},
    {"a child whose end tag never comes stays",
     {"desc"},
     "<programme><title>T</title><desc>D",
     "<programme><title>T</title><desc>D",
     0},
};

TEST(DropChildren, LeavesOutTheNamedChildrenAndTheirLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The text already in the string must survive, which shows that DropChildren appends to its
    // output.
    std::string out = "before:";
    EXPECT_EQ(DropChildren(c.element, c.names, out), c.dropped);
    EXPECT_EQ(out, "before:" + c.output);
  }
}

// In pieces, cut anywhere, the stream leaves out what the whole element leaves out (but for a
// child whose end tag never comes, which it cannot wait for).
TEST(ChildDropStream, GivesWhatTheWholeElementGivesWhereverItIsCut) {
  for (const Case& c : kCases) {
    if (c.element.ends_with("<desc>D")) continue;
    SCOPED_TRACE(c.name);
    for (size_t step : {size_t{1}, size_t{2}, size_t{7}, c.element.size()}) {
      // Both ends are included: 0 makes the first Write empty, and the full size hands over
      // everything in one piece, so that the loop below does not run.
      for (size_t first = 0; first <= c.element.size(); ++first) {
        SCOPED_TRACE("step " + std::to_string(step) + ", first " + std::to_string(first));
        ChildDropStream stream(c.names);
        std::string out;
        const ChildDropStream::Keep keep = [&](std::string_view kept) { out.append(kept); };
        stream.Write(std::string_view(c.element).substr(0, first), keep);
        for (size_t at = first; at < c.element.size(); at += step) {
          stream.Write(std::string_view(c.element).substr(at, step), keep);
        }
        stream.Finish(keep);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(stream.dropped(), c.dropped);
        // One wrong text ends the test, since the other cuts would mostly repeat the same failure.
        if (out != c.output) return;
      }
    }
  }
}

}  // namespace
