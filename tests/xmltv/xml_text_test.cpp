/*
 * Checks that unescaping replaces known references in a single pass and keeps the others as they
 * are, and that escaping depends on where the text will stand.
 */
#include "xmltv/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnescapeXml, ReplacesThePredefinedAndNumericReferencesOnly) {
  struct Case {
    std::string value, want;
  } cases[] = {
      {"plain", "plain"},
      {"a&amp;b", "a&b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#65;&#x42;&#X43;", "AB&#X43;"},  // the x of a hexadecimal reference is lower case
      {"&#233;", "\xC3\xA9"},
      {"&#x20AC;", "\xE2\x82\xAC"},
      {"&#x1F4FA;", "\xF0\x9F\x93\xBA"},
      {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},  // no character: kept
      {"&nbsp;", "&nbsp;"},                                  // not predefined: kept
      {"& amp;", "& amp;"},
      {"&amp", "&amp"},
      {"&&amp;", "&&"},
      {"&#;&#x;", "&#;&#x;"},
      {"&amp;amp;", "&amp;"},  // once, not again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(UnescapeXml(c.value), c.want);
  }
}

TEST(EscapeXml, EscapesWhatTheContextNeeds) {
  // The second argument is the quote around the value, and only that kind is escaped. Attributes
  // keep the greater-than; text escapes it but keeps both quotes.
  EXPECT_EQ(EscapeAttribute("A&B <C> \"D\" 'E'", '"'), "A&amp;B &lt;C> &quot;D&quot; 'E'");
  EXPECT_EQ(EscapeAttribute("A&B <C> \"D\" 'E'", '\''), "A&amp;B &lt;C> \"D\" &apos;E&apos;");
  EXPECT_EQ(EscapeText("A&B <C> \"D\" 'E'"), "A&amp;B &lt;C&gt; \"D\" 'E'");
  // The value passes through as x&amp;&lt;&quot;'y and must come back unchanged.
  EXPECT_EQ(UnescapeXml(EscapeAttribute("x&<\"'y", '"')), "x&<\"'y");
}

}  // namespace
