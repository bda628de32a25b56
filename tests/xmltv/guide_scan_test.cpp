// The guide scan: channels and programmes as XML reads them, in every layout, whatever the size
// of the reads.

#include "xmltv/guide_scan.hpp"

#include <gtest/gtest.h>

#include "support/memory_stream.hpp"

namespace {

// The items as one line each: "C id: name | name" or "P id start stop"; the guide read in
// chunks, or lent in blocks of that size.
std::string Items(const std::string& guide, size_t chunk, Status* status = nullptr,
                  bool lent = false) {
  // Both sources are built over the same guide and one is scanned; the cast below gives the two
  // arms of the choice a common reference type.
  StringSource read(guide, chunk);
  LendingSource lending(guide, chunk);
  GuideScan scan(lent ? static_cast<ByteSource&>(lending) : read);
  std::string out;
  GuideItem item;
  while (scan.Next(item)) {
    if (item.kind == GuideItem::Channel) {
      out += "C " + item.id + ":";
      // The closing bar makes an empty name visible: two of them give "C a:  |  |".
      for (const std::string& name : item.names) out += " " + name + " |";
    } else {
      // Missing values leave their separating blanks, so a bare programme element reads "P" and
      // three blanks.
      out += "P " + item.id + " " + item.start + " " + item.stop;
    }
    out += "\n";
  }
  // The status is taken after Next has returned false, as that alone does not tell the end of the
  // guide from a failed read.
  if (status != nullptr) *status = scan.status();
  return out;
}

// The cases also fix how an unfinished element counts: a channel without its end tag gives no
// item, while a programme without one is still reported, from its start tag.
TEST(GuideScan, ReadsElementsInEveryLayout) {
  const struct {
    const char* name;
    std::string guide;
    std::string items;
  } cases[] = {
      {"one element a line",
       "<tv>\n<channel id=\"a\">\n<display-name>A</display-name>\n"
       "<display-name lang=\"en\">A One</display-name>\n</channel>\n"
       "<programme start=\"1\" stop=\"2\" channel=\"a\"><title>T</title></programme>\n</tv>\n",
       "C a: A | A One |\nP a 1 2\n"},
      {"the whole guide on one line, either quote, blanks around '='",
       "<tv><channel id = 'b&amp;c'><display-name>B &amp; C</display-name></channel>"
       "<programme channel='b&amp;c' start = \"3\"/></tv>",
       "C b&c: B & C |\nP b&c 3 \n"},
      {"tags split across lines",
       "<channel\n  id=\"a\"\n><display-name\n lang=\"en\">A</display-name\n></channel\n>\n"
       "<programme\n channel=\"a\"\n start=\"1\">\n</programme>\n",
       "C a: A |\nP a 1 \n"},
      {"comments, CDATA and declarations are passed over",
       "<!DOCTYPE tv [ <!ENTITY x \"<channel id='no'>\"> ]>\n"
       "<!-- <channel id=\"no\"></channel> -->\n<?pi <programme channel=\"no\"/> ?>\n"
       "<channel id=\"a\"><display-name><![CDATA[A & <B>]]></display-name></channel>\n",
       "C a: A & <B> |\n"},
      {"names of other elements are not channels",
       "<channels id=\"no\"/><programmes channel=\"no\"/><channel id=\"a\"/>\n"
       "<display-names>x</display-names>\n",
       "C a:\n"},
      {"a programme without channel, an empty display name",
       "<channel id=\"a\"><display-name/><display-name></display-name></channel><programme/>",
       "C a:  |  |\nP   \n"},
      {"a channel without end tag ends nowhere", "<channel id=\"a\"><display-name>A", ""},
      {"a programme's children are passed over, to its end tag",
       "<programme channel=\"a\"><title><channel id=\"no\"/></title></programme>"
       "<programme channel=\"b\"><title>x</title></programme >\n<channel id=\"c\"/>\n"
       "<programme channel=\"d\"><title>no end tag",
       "P a  \nP b  \nC c:\nP d  \n"},
      {"a stray '<' is text", "<tv>1 < 2 <channel id=\"a\"/></tv>", "C a:\n"},
  };
  for (const auto& c : cases) {
    // Size 1 puts a boundary between any two bytes, so names, quotes and comment marks are split
    // everywhere; SIZE_MAX hands over the guide whole.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, SIZE_MAX}) {
      for (const bool lent : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (lent ? ", lent in blocks of " : ", reads of ") +
                     std::to_string(chunk));
        EXPECT_EQ(Items(c.guide, chunk, nullptr, lent), c.items);
      }
    }
  }
}

// A tag longer than the room before a lent block, or than the block, is gathered whole.
TEST(GuideScan, ATagLongerThanALentBlockIsReadWhole) {
  // The value alone outgrows the blocks of 7, 4096 and 70,000 bytes, so its tag has to be put
  // together from several; SIZE_MAX is the case without a split.
  const std::string desc(100'000, 'd');
  const std::string guide =
      "<tv><channel id=\"a\"><display-name>A</display-name></channel>\n"
      "<programme channel=\"a\" start=\"" +
      desc +
      "\" stop=\"2\"/>\n"
      "<programme channel=\"a\" start=\"3\" stop=\"4\"/></tv>\n";
  const std::string want = "C a: A |\nP a " + desc + " 2\nP a 3 4\n";
  for (size_t block : {size_t{7}, size_t{4096}, size_t{70'000}, SIZE_MAX}) {
    SCOPED_TRACE(block);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of over 100,000 bytes.
    EXPECT_TRUE(Items(guide, block, nullptr, true) == want);
  }
}

TEST(GuideScan, AFailedReadEndsTheScanWithIt) {
  std::string guide;
  for (int i = 0; i < 100000; ++i) guide += "<programme channel=\"a\" start=\"1\"/>\n";
  StringSource source(guide, 4096);
  // An element takes 35 bytes with its line end, so the guide has 3,500,000 and the failure is set
  // at 1,750,000, just after element 50,000.
  source.FailFrom(guide.size() / 2);
  GuideScan scan(source);
  GuideItem item;
  size_t items = 0;
  while (scan.Next(item)) ++items;
  // Just an upper bound: the test leaves open how many items come out before the failure. The step
  // below must name the read, so that a cut guide is not taken for a short one.
  EXPECT_LT(items, 100000u);
  EXPECT_EQ(scan.status().step, Step::ReadInput);
}

// A scan that ended at rest leaves nothing for the text after it: scanning that afresh gives
// what one scan of the whole gives. Checked at every byte of guides whose elements, comments and
// tags run across line ends; and every end between elements is one at rest.
TEST(GuideScan, EndsAtRestOnlyWhereAFreshScanGoesOnAsOneScan) {
  const std::string guides[] = {
      "<tv>\n  <channel id=\"a\">\n    <display-name>A</display-name>\n  </channel>\n"
      "  <channel id=\"b\"/>\n"
      "  <programme start=\"1\" stop=\"2\" channel=\"a\">\n    <title>T</title>\n"
      "  </programme>\n  <programme channel=\"b\" start=\"3\"/>\n</tv>\n",
      "<tv>\n<!-- <channel id=\"no\">\n<programme channel=\"no\"/> -->\n"
      "<channel\n id=\"a\"><display-name><![CDATA[A\n<programme channel=\"no\"/>]]>"
      "</display-name></channel>\n<programme channel=\"a\" title=\"x>y\"\n start=\"1\">"
      "<desc>&lt;</desc></programme\n>\n<?pi\n<channel id=\"no\"/> ?>\n"
      "<programme channel=\"a\"/>\n</tv>\n",
  };
  for (const std::string& guide : guides) {
    const std::string whole = Items(guide, SIZE_MAX);
    size_t at_rest = 0;
    // Both ends are included, so an empty head and an empty rest are tried as well.
    for (size_t k = 0; k <= guide.size(); ++k) {
      SCOPED_TRACE("cut at " + std::to_string(k) + ": " + guide.substr(0, k));
      StringSource head(guide.substr(0, k));
      GuideScan scan(head);
      std::string items;
      GuideItem item;
      while (scan.Next(item)) items += item.kind == GuideItem::Channel ? "C\n" : "P\n";
      const std::string_view rest = std::string_view(guide).substr(k);
      // True where a line has just ended and the next one opens a channel or programme or closes
      // the guide. The first guide has five such places, and the scan must be at rest at each; the
      // second is exempt through its comment.
      const bool between = k > 0 && guide[k - 1] == '\n' &&
                           (rest.starts_with("  <channel") || rest.starts_with("  <programme") ||
                            rest.starts_with("</tv>"));
      if (between && guide.find("<!--") == std::string::npos) {
        EXPECT_TRUE(scan.EndedAtRest());
      }
      // A cut inside an element, comment or tag may leave the scan not at rest, and then nothing
      // is promised about the two parts.
      if (!scan.EndedAtRest()) continue;
      ++at_rest;
      // The two parts are scanned separately and their items joined; an item lost or given twice
      // at the cut would show against `whole`.
      EXPECT_EQ(Items(guide.substr(0, k), SIZE_MAX) + Items(guide.substr(k), SIZE_MAX), whole);
    }
    // Guards against an empty test: if EndedAtRest returned false throughout, the comparison above
    // would be skipped at every cut.
    EXPECT_GT(at_rest, 3u);
  }
}

}  // namespace
