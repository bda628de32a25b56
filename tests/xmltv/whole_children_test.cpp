// How much of the last stretch of a guide cut short is whole.

#include "xmltv/whole_children.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds WholeChildrenEnd stretches cut at different places and checks its two results together:
// how many leading bytes to keep, and whether the root's end tag lies within them.
TEST(WholeChildrenEnd, KeepsTheChildrenThatEndAndWhatTheirLinesHold) {
  const std::string whole = "  <programme channel=\"a\"><title>T</title></programme>\r\n";
  const struct {
    const char* name;
    std::string stretch;
    // Counted in bytes from the start of the stretch, including blanks and the line end after a
    // child: the empty element gives 2 + 24 + 2 + 2 = 30, while "<programme/>x" gives 12.
    size_t keep;
    // Expected false where "</tv>" comes only after a stray end tag: in the "</desc>" case keep
    // stays at one whole.size(), despite the second child.
    bool root_closed;
  } cases[] = {
      {"cut in a start tag", "  <programme channel=\"a\" sta", 0, false},
      {"cut in a child", "  <programme channel=\"a\"><title>T", 0, false},
      {"cut after whole children", whole + whole + "  <programme", 2 * whole.size(), false},
      {"cut in an end tag", whole + "  <programme><title>T</title></progr", whole.size(), false},
      {"an empty element", "  <programme channel=\"a\"/>  \r\n  <pro", 30, false},
      {"a comment, then one cut off", whole + "<!-- a -->\r\n<!-- b", whole.size() + 12, false},
      {"a tag of a child inside a comment cut off", whole + "<!-- <channel id=\"a\"/>",
       whole.size(), false},
      {"the root's end tag", whole + "</tv>\r\n<!-- cut", whole.size() + 7, true},
      {"cut in the root's end tag", whole + "</t", whole.size(), false},
      {"an end tag of no child", whole + "</desc>" + whole + "</tv>", whole.size(), false},
      {"no line end after the child", "<programme/>x", 12, false},
      {"text after the child", whole + "text", whole.size(), false},
      {"a '<' of text", "<programme>a < b</programme>\r\n", 30, false},
      {"nothing", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WholeEnd end = WholeChildrenEnd(c.stretch);
    EXPECT_EQ(end.keep, c.keep);
    EXPECT_EQ(end.root_closed, c.root_closed);
  }
}

}  // namespace
