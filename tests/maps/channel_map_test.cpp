/*
 * Parses channel maps from text and checks both what can be looked up afterwards and how bad text
 * is refused. A line holds an old id, a new id and, if wanted, a display name and a time shift,
 * separated by tabs. After a successful Parse, Find turns an old id into a position, which NewId,
 * DisplayName and Shift take, and Next leads on to further lines with the same old id. A failed
 * Parse reports one line number and one reason.
 */
#include "maps/channel_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ChannelMap, ReadsMappingsAndSkipsEmptyLinesAndComments) {
  const std::string text =
      "\xEF\xBB\xBF"  // a byte-order mark, as some editors write
      "# old\tnew\tname\n"
      "bbc1.uk\tbbc-one.uk\r\n"
      "\n"
      "My Channel 1\tmy%20channel\tMy <Channel> & Co\n"
      "q\"uote\tq\"new'\n"
      "with space \t x \t\n"  // spaces are part of the ids; an empty name gives none
      "last\tone";            // no line end
  ChannelMap map;
  MapError error;
  ASSERT_TRUE(map.Parse(text, error)) << error.line << ": " << error.reason;
  // Comment and empty lines do not count, which leaves bbc1.uk, My Channel 1, the quoted id, the
  // spaced id and last.
  EXPECT_EQ(map.size(), 5u);

  const size_t bbc = map.Find("bbc1.uk");
  // The lookup must succeed before its result is used as a position, since npos is none.
  ASSERT_NE(bbc, ChannelMap::npos);
  EXPECT_EQ(map.NewId(bbc, '"'), "bbc-one.uk");
  EXPECT_EQ(map.DisplayName(bbc), "");
  const size_t mine = map.Find("My Channel 1");
  ASSERT_NE(mine, ChannelMap::npos);
  EXPECT_EQ(map.DisplayName(mine), "My &lt;Channel&gt; &amp; Co");
  const size_t quote = map.Find("q\"uote");
  ASSERT_NE(quote, ChannelMap::npos);
  // The second argument is the quote that will enclose the id, and just that kind is escaped.
  EXPECT_EQ(map.NewId(quote, '"'), "q&quot;new'");
  EXPECT_EQ(map.NewId(quote, '\''), "q\"new&apos;");
  const size_t spaced = map.Find("with space ");
  ASSERT_NE(spaced, ChannelMap::npos);
  EXPECT_EQ(map.NewId(spaced, '"'), " x ");
  EXPECT_EQ(map.DisplayName(spaced), "");
  EXPECT_NE(map.Find("last"), ChannelMap::npos);

  // Lookups are exact: a prefix, an added blank or another letter case finds nothing, and neither
  // comment text nor the byte-order mark becomes an id.
  for (const char* absent : {"bbc1", "bbc1.uk ", "BBC1.UK", "", "# old", "\xEF\xBB\xBF# old"}) {
    EXPECT_EQ(map.Find(absent), ChannelMap::npos) << absent;
  }
}

TEST(ChannelMap, AMapOfPlainMappingsEndingWithoutALineEnd) {
  ChannelMap map;
  MapError error;
  ASSERT_TRUE(map.Parse("a\tb\nlast\tone", error));
  ASSERT_NE(map.Find("last"), ChannelMap::npos);
  EXPECT_EQ(map.NewId(map.Find("last"), '"'), "one");
  EXPECT_EQ(map.DisplayName(map.Find("last")), "");
}

// The same old id on several lines clones it: each line in map order, with its own new id,
// display name and time shift.
TEST(ChannelMap, AnOldIdOnSeveralLinesIsClonedInMapOrder) {
  ChannelMap map;
  MapError error;
  ASSERT_TRUE(map.Parse("hd\thd.sd\tSD\nother\to\nhd\thd.hd\t\t+1\nhd\thd.w\tWest\t-3:30\n", error))
      << error.reason;
  // Size counts lines, OldIdCount distinct old ids: three lines for hd and one for other give 4
  // and 2.
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map.OldIdCount(), 2u);
  std::vector<std::string> ids;
  std::vector<int> shifts;
  // Find gives the first line for the id and Next the following one, passing over the line for
  // other in between, until npos.
  for (size_t m = map.Find("hd"); m != ChannelMap::npos; m = map.Next(m)) {
    ids.push_back(std::string(map.NewId(m, '"')) + "/" + std::string(map.DisplayName(m)));
    shifts.push_back(map.Shift(m));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"hd.sd/SD", "hd.hd/", "hd.w/West"}));
  // Shifts are in minutes and the sign covers both parts: +1 is 60, and -3:30 is -(180 + 30) =
  // -210. A line without the field has 0.
  EXPECT_EQ(shifts, (std::vector<int>{0, 60, -210}));
  EXPECT_EQ(map.Next(map.Find("other")), ChannelMap::npos);
}

// Line numbers start at 1 and include empty lines and comments. A mapping repeats when old and new
// id both match, whatever its name; the same old id with another new id is a clone and allowed. An
// empty third field means no name, but a fourth field that is present must hold a shift. One
// carriage return before the line feed belongs to the line end; one elsewhere is refused, even in
// a comment.
TEST(ChannelMap, NamesTheFirstBadLineAndWhatIsWrongWithIt) {
  struct Case {
    std::string text;
    size_t line;
    std::string reason;
  } cases[] = {
      {"a\tb\nnotab\n", 2, "no tab after the old id"},
      {"a b\n", 1, "no tab after the old id"},
      {"# c\n\n\tb\n", 3, "empty old id"},
      {"a\t\n", 1, "empty new id"},
      {"a\t\tName\n", 1, "empty new id"},
      {"a\tb\tc\td\n", 1, "bad time shift"},
      {"a\tb\tc\t\n", 1, "bad time shift"},
      {"a\tb\tc\t+49\n", 1, "bad time shift"},
      {"a\tb\tc\t+1\te\n", 1, "too many fields"},
      {"a\tb\nc\td\r\n\na\tb\n", 4, "same mapping as line 1"},
      {"x\ty\na\tb\na\tc\na\tb\tOther name\n", 4, "same mapping as line 2"},
      {"a\tb\nbad\na\tc\n", 2, "no tab after the old id"},    // the first bad line counts
      {"a\tb\rc\td\r", 1, "carriage return inside a field"},  // lines ended by CR alone
      {"# old\rnew\r\na\tb\r\n", 1, "carriage return inside a field"},
      {"a\tb\nc\rx\td\n", 2, "carriage return inside a field"},
      {"a\tb\tName\r\r\n", 1, "carriage return inside a field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ChannelMap map;
    MapError error;
    EXPECT_FALSE(map.Parse(c.text, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
  }
}

TEST(ChannelMap, FindsEachOfManyMappings) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "id" + std::to_string(i) + "\tnew" + std::to_string(i) + "\n";
  ChannelMap map;
  MapError error;
  ASSERT_TRUE(map.Parse(text, error));
  for (int i = 0; i < 20000; i += 7) {
    const size_t m = map.Find("id" + std::to_string(i));
    ASSERT_NE(m, ChannelMap::npos);
    EXPECT_EQ(map.NewId(m, '"'), "new" + std::to_string(i));
  }
  // The ids stop at id19999, and id2000, a prefix of this one, must not answer for it.
  EXPECT_EQ(map.Find("id20000"), ChannelMap::npos);
}

}  // namespace
