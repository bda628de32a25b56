// The key names are matched by: each rule both ways, with the names that must stay apart.

#include "maps/name_key.hpp"

#include <gtest/gtest.h>

namespace {

struct Pair {
  const char* playlist;
  const char* guide;
  bool same;
};

TEST(NameKey, EachRuleBothWays) {
  const Pair cases[] = {
      // Letter case, spaces and punctuation.
      {"tf1", "TF1", true},
      {"BBC One", "bbcone", true},
      {"  BBC  One ", "BBC-One", true},
      {"Sky Sports F1", "Sky Sports F 1", true},
      // '&', "&amp;" and the word "and" alike; "and" only as a word.
      {"A&E", "A and E", true},
      {"A&amp;E", "A & E", true},
      {"Law &amp; Order", "Law and Order", true},
      {"Andorra TV", "orra TV", false},
      // Accents, compatibility forms, and case beyond ASCII.
      {"Télé Québec", "Tele Quebec", true},
      {"ZDF neo", "ＺＤＦ ｎｅｏ", true},
      {"ÉCOLE", "école", true},
      {"Das Erste", "Das Erste", true},
      // Group tags at the start, of 2-4 letters, with their separator.
      {"US: CNN", "CNN", true},
      {"UK | BBC Two", "BBC Two", true},
      {"PL|TVN", "TVN", true},
      {"[EU] Eurosport 1", "Eurosport 1", true},
      {"DE - Das Erste", "Das Erste", true},
      {"|UK| BBC One", "BBC One", true},
      {"(UK) BBC One", "BBC One", true},
      {"UK-BBC One", "BBC One", true},
      {"UK \xe2\x98\x85 BBC One", "BBC One", true},
      {"UK \xe2\x80\xa2 BBC One", "BBC One", true},
      {"UK \xe2\x96\xaa BBC One", "BBC One", true},
      {"uk-BBC One", "BBC One", false},  // no blank before the dash: two capitals only
      {"(UK BBC One", "BBC One", false},
      {"B and", "B", false},  // "and" stands for '&', never for nothing
      {"B &", "B and", true},
      {"ABC-News", "News", false},     // no blank before the dash: a name
      {"ESPN2: Live", "Live", false},  // a digit: not a group tag
      {"ABCDE: Live", "Live", false},  // five letters
      {"US:", "US", true},             // nothing after it: the tag is the name
      // Quality tags at the end, in any number, also as superscripts.
      {"BBC One HD", "BBC One", true},
      {"BBC One FHD HEVC", "BBC One", true},
      {"Arte 4K", "Arte", true},
      {"Arte UHD", "Arte", true},
      {"Film 1080p", "Film 720p", true},
      {"CNN SD", "CNN", true},
      {"BBC Oneᴴᴰ", "BBC One", true},
      {"BBC One ᵁᴴᴰ", "BBC One", true},
      {"HD", "HD", true},          // nothing but a tag: kept
      {"HD Life", "Life", false},  // not at the end
      {"CNNHD", "CNN", false},     // joined to the name
      // Digits and +1 stay significant.
      {"2 ABC", "21 ABC", false},
      {"ABC +1", "ABC", false},
      {"ABC +1", "ABC+1", true},
      {"Channel 4", "Channel 5", false},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(std::string(c.playlist) + " / " + c.guide);
    EXPECT_EQ(NameKey(c.playlist) == NameKey(c.guide), c.same);
    EXPECT_EQ(NameKey(c.guide) == NameKey(c.playlist), c.same);
  }
}

TEST(NameKey, IsWordsWithoutSpaces) {
  EXPECT_EQ(NameKey("UK: BBC One & Two HD"), "bbcone&two");
  EXPECT_EQ(NameKey(""), "");
  EXPECT_EQ(NameKey("  "), "");
  // Bytes that are not UTF-8 are folded as bytes, never dropped or refused.
  EXPECT_EQ(NameKey("Caf\xe9 TV"), "caf\xe9tv");
}

TEST(CountryTag, IsATwoLetterCodeOrAGroupTagOfTwoLetters) {
  const struct {
    const char* text;
    const char* country;
  } cases[] = {
      {"DE", "de"},       {" uk ", "uk"},  {"DE: DAZN 1", "de"},
      {"[FR] TF1", "fr"}, {"Germany", ""}, {"USA: CNN", ""},
      {"DAZN 1", ""},     {"", ""},        {"ES | Deportes", "es"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CountryTag(c.text), c.country);
  }
}

TEST(IdWithoutCountry, DropsATwoLetterSuffixOnly) {
  const struct {
    const char* id;
    const char* without;
  } cases[] = {
      {"bbc1.uk", "bbc1"},      {"CNN.us", "CNN"},          {"bbc1.bbc.co.uk", "bbc1.bbc.co"},
      {"arte.fr2", "arte.fr2"}, {"sport.com", "sport.com"}, {".uk", ".uk"},
      {"plain", "plain"},       {"tv.u1", "tv.u1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IdWithoutCountry(c.id), c.without);
  }
}

}  // namespace
