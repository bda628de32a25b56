/*
 * Checks that TextRepair turns guide text an XML reader would refuse into text it accepts, and
 * leaves the rest as it was. Text goes in through Write in any number of pieces, comes out through
 * a LineWriter into a sink in memory, and is complete only after Finish and then Flush. One table
 * serves the whole input, the input cut at each offset, and the input a byte at a time. Further
 * tests cover UTF-8, the state between writes, and the vector paths, whose limit is a setting that
 * outlives a single repair.
 */
#include "xmltv/text_repair.hpp"

#include <gtest/gtest.h>

#include <string>

#include "streams/byte_search.hpp"
#include "support/memory_stream.hpp"

namespace {

struct Repaired {
  std::string text;
  RepairCounts counts;
};

// `input` repaired, handed over in pieces cut at `cuts` (offsets, in order); as UTF-8 text with
// `utf8`.
Repaired Repair(const std::string& input, std::vector<size_t> cuts = {}, bool utf8 = false) {
  // The sink comes first because the writer keeps writing to it, and the writer because each Write
  // of the repair is handed it.
  StringSink sink;
  LineWriter writer(sink, 64, false);
  TextRepair repair(utf8);
  size_t at = 0;
  // The end of the input is the last cut, so with no cuts given the whole text goes over in one
  // piece.
  cuts.push_back(input.size());
  for (size_t cut : cuts) {
    // The offsets must not go down: cut - at is unsigned, so a smaller cut would wrap to a huge
    // length and hand over bytes a second time. Two equal offsets only make an empty piece.
    repair.Write(std::string_view(input).substr(at, cut - at), writer);
    at = cut;
  }
  // An input may end on a byte that still waits for what follows: for "a &" only the end of the
  // text settles that the ampersand is bare. Finish has to come before Flush, or that last piece
  // would miss the sink.
  repair.Finish(writer);
  EXPECT_TRUE(writer.Flush().ok());
  return {sink.bytes(), repair.counts()};
}

struct Case {
  const char* name;
  std::string input, output;
  // The first counts what was written differently or added: a bare sign escaped, an HTML name
  // turned into a number, a missing end tag put in, a byte that is no UTF-8 replaced. The second
  // counts what was taken out, by the character and not by the byte, so the reference &#x1F; is 1.
  size_t bare, controls;
};

// Two rows by their numbers. Of the five HTML-like names, three are known and become &#233;,
// &#160; and &#169;, and two are not and have their ampersand escaped: 5 bare. In the title ended
// by its programme, the less-than of </titlex> is escaped and </title> is put in before
// </programme>: 2. Within elements of text alone, a less-than stays only where it begins their end
// tag, the end tag of a holder, or a comment or CDATA section that is complete there.
const Case kCases[] = {
    {"bare ampersand in text", "<t>Tom & Jerry</t>", "<t>Tom &amp; Jerry</t>", 1, 0},
    {"ampersand at the very end", "a &", "a &amp;", 1, 0},
    {"references XML knows stay", "<t>&amp; &lt; &gt; &quot; &apos; &#38; &#x26; &#x1F600;</t>",
     "<t>&amp; &lt; &gt; &quot; &apos; &#38; &#x26; &#x1F600;</t>", 0, 0},
    {"HTML's named characters as references, other names bare",
     "<t>&eacute; &nbsp;&copy; &a-b.c; &Nbsp;</t>",
     "<t>&#233; &#160;&#169; &amp;a-b.c; &amp;Nbsp;</t>", 5, 0},
    {"references to characters XML forbids go", "<t>a&#0;b&#x1F;c&#55296;d&#xFFFE;e&#1114112;f</t>",
     "<t>abcdef</t>", 0, 5},
    {"broken references", "<t>&#; &#x; &1a; &amp &#12a;</t>",
     "<t>&amp;#; &amp;#x; &amp;1a; &amp;amp &amp;#12a;</t>", 5, 0},
    {"a name too long for a reference", "&" + std::string(60, 'a') + ";",
     "&amp;" + std::string(60, 'a') + ";", 1, 0},
    {"ampersand in attribute values", "<i src=\"a?b=1&c=2\" alt='x & y'/>",
     "<i src=\"a?b=1&amp;c=2\" alt='x &amp; y'/>", 2, 0},
    {"a quote of the other kind in a value", "<i a=\"it's & \" b='say \"&\"'/>",
     "<i a=\"it's &amp; \" b='say \"&amp;\"'/>", 2, 0},
    {"bare less-than", "<t>1 < 2 <= 3 <3 <</t>", "<t>1 &lt; 2 &lt;= 3 &lt;3 &lt;</t>", 4, 0},
    {"less-than at the very end", "a <", "a &lt;", 1, 0},
    {"tags of every kind stay", "<?xml version=\"1.0\"?><!DOCTYPE tv SYSTEM \"x.dtd\"><a:b/></x>",
     "<?xml version=\"1.0\"?><!DOCTYPE tv SYSTEM \"x.dtd\"><a:b/></x>", 0, 0},
    {"a tag of a name in UTF-8", "<\xc3\xa9t\xc3\xa9>x</\xc3\xa9t\xc3\xa9>",
     "<\xc3\xa9t\xc3\xa9>x</\xc3\xa9t\xc3\xa9>", 0, 0},
    {"comments are left alone", "<!-- a & b < c -- d -->&", "<!-- a & b < c -- d -->&amp;", 1, 0},
    {"CDATA is left alone", "<t><![CDATA[ a & b < c ]] ]]></t>&",
     "<t><![CDATA[ a & b < c ]] ]]></t>&amp;", 1, 0},
    {"instructions are left alone", "<?pi a & b < c ? ?>&", "<?pi a & b < c ? ?>&amp;", 1, 0},
    {"control bytes go, tab and line ends stay", std::string("<t>a\x01\tb\x1f\r\nc\x0b</t>"),
     "<t>a\tb\r\nc</t>", 0, 3},
    {"control bytes go everywhere",
     std::string("<t a=\"\x02\"\x03><!--\x04--><![CDATA[\x05]]></t>"),
     "<t a=\"\"><!----><![CDATA[]]></t>", 0, 4},
    {"a zero byte", std::string("a\0b", 3), "ab", 0, 1},
    {"a tag's greater-than in a value", "<a b=\"x>y\">&</a>", "<a b=\"x>y\">&amp;</a>", 1, 0},
    {"a bare less-than in a value, which XML forbids too", "<a b=\"1 < 2\" c='<x'/>",
     "<a b=\"1 &lt; 2\" c='<x'/>", 1, 0},
    {"a declaration's subset, and its entities", "<!DOCTYPE tv [<!ENTITY c \"&#169;\">]><t>&c;</t>",
     "<!DOCTYPE tv [<!ENTITY c \"&#169;\">]><t>&c;</t>", 0, 0},
    {"a declared entity of HTML's names stays",
     "<!DOCTYPE tv [ <!ENTITY nbsp '&#160;'> ]><t>&nbsp;</t>",
     "<!DOCTYPE tv [ <!ENTITY nbsp '&#160;'> ]><t>&nbsp;</t>", 0, 0},
    // Elements of text alone hold no tags but their end tag.
    {"a tag in a title", "<title>line<br>break</title>", "<title>line&lt;br>break</title>", 1, 0},
    {"an end tag of another element in a title", "<title lang=\"en\">x</y</title>",
     "<title lang=\"en\">x&lt;/y</title>", 1, 0},
    {"a title whose end tag went missing ends with its programme",
     "<programme><title>a</titlex></programme><programme><title>b</title></programme>",
     "<programme><title>a&lt;/titlex></title></programme><programme><title>b</title></programme>",
     2, 0},
    {"and with a channel, a rating or the root, as their end tags are written",
     "<channel><display-name>a</channel ><rating><value>4</rating><desc>x</tv>",
     "<channel><display-name>a</display-name></channel ><rating><value>4</value></rating>"
     "<desc>x</desc></tv>",
     3, 0},
    {"an end tag that only begins like a holder's", "<title>a</programmes></tv2></title>",
     "<title>a&lt;/programmes>&lt;/tv2></title>", 2, 0},
    {"less-thans in a row", "<desc>a<<b</desc>", "<desc>a&lt;&lt;b</desc>", 2, 0},
    {"what only looks like an instruction or a declaration",
     "<title>x <? y</title><title>x "
     "<!bang y</title><p>z<?</p>",
     "<title>x &lt;? y</title><title>x &lt;!bang y</title><p>z&lt;?</p>", 3, 0},
    {"the end of a CDATA section in text", "<title>x ]]> y ] ]]</title>",
     "<title>x ]]&gt; y ] ]]</title>", 1, 0},
    {"comments and CDATA in a title stay", "<title>a<!-- <b> --><![CDATA[<i>&]]></title>",
     "<title>a<!-- <b> --><![CDATA[<i>&]]></title>", 0, 0},
    {"a comment that a title ends before", "<title>a <!-- b</title><desc>c<![CDATA[d</desc>",
     "<title>a &lt;!-- b</title><desc>c&lt;![CDATA[d</desc>", 2, 0},
    {"a comment XML refuses in a title", "<title><!-- a -- b --><!-- c ---></title>",
     "<title>&lt;!-- a -- b -->&lt;!-- c ---></title>", 2, 0},
    {"an empty element of text alone", "<title/><desc lang=\"x/y\">a<b</desc><url>u</url >",
     "<title/><desc lang=\"x/y\">a&lt;b</desc><url>u</url >", 1, 0},
    {"the attributes of an element of text alone are repaired",
     std::string("<title lang=\"a&b\x01<\">x</title>"), "<title lang=\"a&amp;b&lt;\">x</title>", 2,
     1},
    {"a name that begins like one", "<titles><b>x</b></titles><desc-x><i/></desc-x>",
     "<titles><b>x</b></titles><desc-x><i/></desc-x>", 0, 0},
};

// Comparing the counts as well as the text catches a repair that is made but not reported, or
// reported twice.
TEST(TextRepair, MendsWhatAnXmlReaderWouldRefuseAndNothingElse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Repaired r = Repair(c.input);
    EXPECT_EQ(r.text, c.output);
    EXPECT_EQ(r.counts.bare, c.bare);
    EXPECT_EQ(r.counts.controls, c.controls);
  }
}

TEST(TextRepair, GivesTheSameWhereverTheBytesAreCut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cut falls inside each reference, tag, comment mark and end tag in turn, so whatever the
    // repair has recognised so far has to carry over to the next Write. The offsets 0 and size
    // give an empty first or last piece.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(Repair(c.input, {cut}).text, c.output);
      // And a byte at a time from there.
      std::vector<size_t> cuts;
      // For three bytes and a cut at 1 the offsets are 1, 2, 3, and Repair adds another 3: three
      // pieces of one byte and an empty one.
      for (size_t at = cut; at <= c.input.size(); ++at) cuts.push_back(at);
      EXPECT_EQ(Repair(c.input, cuts).text, c.output);
    }
  }
}

// UTF-8 text: bytes that are no UTF-8 become U+FFFD; the characters XML forbids go; whole
// characters stay, wherever the text is cut. Text of another encoding is not looked at so.
TEST(TextRepair, MendsUtf8WhereverTheBytesAreCut) {
  // The three bytes of U+FFFD in UTF-8.
  const std::string fffd = "\xef\xbf\xbd";
  // Each bad byte gets a U+FFFD of its own: the unfinished pair e2 82 gives two, and the four
  // bytes from f4, above the last code point, give four. A complete sequence for a character XML
  // forbids goes as one instead, so ef bf be, ef bf bf and the surrogate ed a0 80 count 3
  // controls, not 9. Comments are mended here too, although their ampersands and less-thans stay.
  const Case cases[] = {
      {"whole characters stay", "<t a=\"\xc3\xa9\">Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</t>",
       "<t a=\"\xc3\xa9\">Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</t>", 0, 0},
      {"bytes that are none",
       "<t>a\xff"
       "b\xc3(c\xe2\x82</t>",
       "<t>a" + fffd + "b" + fffd + "(c" + fffd + fffd + "</t>", 4, 0},
      {"overlong and too large", "<t>\xc0\xaf\xf4\x90\x80\x80</t>",
       "<t>" + fffd + fffd + fffd + fffd + fffd + fffd + "</t>", 6, 0},
      {"characters XML forbids",
       "<t>a\xef\xbf\xbe\xef\xbf\xbf"
       "b\xed\xa0\x80"
       "c</t>",
       "<t>abc</t>", 0, 3},
      {"in a comment too", "<!-- \xff \xc3\xa9 --><t/>", "<!-- " + fffd + " \xc3\xa9 --><t/>", 1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      SCOPED_TRACE(cut);
      // The flag is given, since Repair leaves it off by default.
      const Repaired r = Repair(c.input, {cut}, true);
      EXPECT_EQ(r.text, c.output);
      EXPECT_EQ(r.counts.bare, c.bare);
      EXPECT_EQ(r.counts.controls, c.controls);
    }
    // These inputs hold nothing else to mend, so without the flag even their bad bytes must pass
    // through unchanged.
    EXPECT_EQ(Repair(c.input).text, c.input) << "not UTF-8: as it is";
  }
}

// At rest means that the text so far has been dealt with in full and that what follows can be read
// without knowing it.
TEST(TextRepair, RestsOnlyOutsideCommentsWithNothingWaiting) {
  StringSink sink;
  LineWriter writer(sink, 64, false);
  TextRepair repair;
  EXPECT_TRUE(repair.AtRest());
  repair.Write("<a b=\"", writer);
  EXPECT_TRUE(repair.AtRest());  // a tag needs no reading
  repair.Write("\">x &am", writer);
  EXPECT_FALSE(repair.AtRest());  // the reference waits
  // This ends the waiting reference but opens a comment, so the repair goes from one reason not to
  // rest straight to the other.
  repair.Write("p;<!-- ", writer);
  EXPECT_FALSE(repair.AtRest());
  repair.Write("--></a>\r\n", writer);
  EXPECT_TRUE(repair.AtRest());
  repair.Finish(writer);
  ASSERT_TRUE(writer.Flush().ok());
  // The reference that came in two pieces must come out whole and not escaped again.
  EXPECT_EQ(sink.bytes(), "<a b=\"\">x &amp;<!-- --></a>\r\n");
}

// Each byte of interest, at every offset of a text long enough for the vector path, is found
// once.
void ExpectEveryByteFound() {
  const std::string filler(80, 'x');
  // The less-than marks carry a second byte because the filler after a lone one would make it look
  // like the start of a tag. The zero byte is built by length, as a literal would end before it.
  for (const std::string& mark :
       std::vector<std::string>{"&", "<3", "< ", "<=", "\x01", std::string(1, '\0'), "\x1f"}) {
    // Moving the mark through all 80 places puts it at each position within a vector's width, and
    // also into the bytes left over at the end.
    for (size_t at = 0; at < filler.size(); ++at) {
      SCOPED_TRACE(at);
      std::string input = filler;
      input.insert(at, mark);
      const Repaired r = Repair("<a>" + input + "</a>");
      // The two counts are added because a mark raises either one. A miss gives 0, and a byte
      // found by both the vector step and the step for the rest would give 2.
      EXPECT_EQ(r.counts.bare + r.counts.controls, 1u) << mark;
    }
  }
}

// The vector paths and the byte-at-a-time path find the same bytes.
TEST(TextRepair, FindsEveryByteOfInterestAtAnyOffsetOnEveryPath) {
  for (int level : {2, 1, 0}) {
    SCOPED_TRACE(level);
    // The call returns the limit in force before, which is put back after each round so that later
    // tests do not run on a lowered level.
    const int before = LimitVectorLevel(level);
    ExpectEveryByteFound();
    LimitVectorLevel(before);
  }
}

}  // namespace
