// Tags as XML reads them: names and attributes of every length (names are scanned 16 bytes at a
// time where the processor can, byte by byte near the end of the text), white space where XML
// allows it, the kinds a pass steps over whole, and text that ends inside a tag.
#include "xmltv/xml_tag.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/byte_search.hpp"

namespace {

// A tag as text: its kind, name and attributes as "name=value", or how the parse ended.
std::string Describe(std::string_view text, bool at_end) {
  Tag tag;
  switch (ParseTag(text, 0, at_end, tag)) {
    case TagParse::NotATag:
      return "not a tag";
    case TagParse::Incomplete:
      return "incomplete";
    case TagParse::Tag:
      break;
  }
  static const char* const kKinds[] = {"start", "empty", "end", "other"};
  std::string out = std::string(kKinds[tag.kind]) + " " + std::string(tag.name);
  for (const Tag::Attribute& a : tag.attributes) {
    out += " " + std::string(a.name) + "=" + std::string(text.substr(a.begin, a.end - a.begin));
  }
  return out + " @" + std::to_string(tag.end);
}

class XmlTag : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() > byte_search_detail::DetectedVectorLevel()) GTEST_SKIP();
    before_ = LimitVectorLevel(GetParam());
  }
  void TearDown() override { LimitVectorLevel(before_); }
  int before_ = 0;
};

INSTANTIATE_TEST_SUITE_P(EveryLevel, XmlTag, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "plain" : "sse2");
                         });

TEST_P(XmlTag, ReadsNamesAttributesAndTheKindsSteppedOver) {
  const std::string long_name = "a-very.long_element:name-of-40-bytes-or-so";
  const std::string long_attribute = "an-attribute-name-longer-than-sixteen";
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"<programme start=\"1\" channel=\"a.b\">", "start programme start=1 channel=a.b @35"},
      {"<channel id='x'/>", "empty channel id=x @17"},
      {"</programme>", "end programme @12"},
      {"</programme \r\n\t>", "end programme @16"},
      {"<channel\n    id = \"a\"\t>", "start channel id=a @23"},
      {"<programmes x=\"1\">", "start programmes x=1 @18"},
      {"<channel2>", "start channel2 @10"},
      {"<display-name lang=\"en\">", "start display-name lang=en @24"},
      {"<" + long_name + " " + long_attribute + "=\"v\">",
       "start " + long_name + " " + long_attribute + "=v @" +
           std::to_string(long_name.size() + long_attribute.size() + 7)},
      // Names that end 16 bytes or more before the end of the text, by each byte that can end
      // one.
      {"<" + long_name + ">and text after it",
       "start " + long_name + " @" + std::to_string(long_name.size() + 2)},
      {"<" + long_name + "/>and text after it",
       "empty " + long_name + " @" + std::to_string(long_name.size() + 3)},
      {"</" + long_name + ">and text after it",
       "end " + long_name + " @" + std::to_string(long_name.size() + 3)},
      {"<a\tb\r\n=\n'1'>and text after it", "start a b=1 @12"},
      {"<n\xC3\xA9\xE2\x80\x94name1.2 b\xC3\xA9=\"\xE2\x80\x94\"/>",
       "empty n\xC3\xA9\xE2\x80\x94name1.2 b\xC3\xA9=\xE2\x80\x94 @26"},
      {"<a b=\"1\"c=\"2\">", "not a tag"},
      {"<a b>", "not a tag"},
      {"<a b=1>", "not a tag"},
      {"< a>", "not a tag"},
      {"</a b>", "not a tag"},
      {"<!-- <channel id=\"x\"> -->", "other  @25"},
      {"<![CDATA[</programme>]]>", "other  @24"},
      {"<?xml version=\"1.0\"?>", "other  @21"},
      {"<!DOCTYPE tv [<!ELEMENT tv ANY> \">\"]>", "other  @37"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(c.text, false), c.want);
  }
}

// Cut anywhere, a tag waits for the rest, or is text when no more will come.
TEST_P(XmlTag, ATagCutShortWaitsForTheRest) {
  const std::string tags[] = {
      "<programme start=\"20260101000000 +0000\" channel=\"an.id.of.some.length\">",
      "<" + std::string(50, 'n') + " " + std::string(33, 'a') + "='v'/>",
      "</display-name   >",
  };
  for (const std::string& tag : tags) {
    for (size_t cut = 1; cut < tag.size(); ++cut) {
      SCOPED_TRACE(tag.substr(0, cut));
      EXPECT_EQ(Describe(tag.substr(0, cut), false), "incomplete");
      EXPECT_EQ(Describe(tag.substr(0, cut), true), "not a tag");
    }
    EXPECT_NE(Describe(tag, false), "incomplete");
  }
}

}  // namespace
