// A web page told from a guide or a playlist by its first bytes.

#include "xmltv/web_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a table of texts through IsWebPage: a byte order mark, white space and letter case must not
// hide a page, and a page tag after other content must not count.
TEST(WebPage, ToldByItsFirstBytesInAnyLetterCase) {
  const struct {
    std::string text;
    // True for "<html" even without its ">", but false for "<htmlguide>", whose name merely begins
    // alike.
    bool page;
  } cases[] = {
      {"<!DOCTYPE html>\n<html><body>502 Bad Gateway</body></html>", true},
      {"<!doctype HTML><title>Sign in</title>", true},
      {"\xef\xbb\xbf\r\n\n  \t<HTML lang=\"en\">", true},
      {"<html>", true},
      {"<html", true},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>", false},
      {"<tv><programme><desc><html>in a text</html></desc></programme></tv>", false},
      {"<htmlguide>", false},
      {"<!DOCTYPE htmlx>", false},
      {"#EXTM3U\n#EXTINF:-1,<html>\nhttp://a\n", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsWebPage(c.text), c.page);
  }
}

}  // namespace
