// Reading M3U playlists as providers write them.

#include "maps/playlist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParsePlaylist, ReadsEntriesAsProvidersWriteThem) {
  const struct {
    const char* name;
    std::string text;
    std::vector<PlaylistEntry> entries;  // tvg-id, tvg-name, title, line
  } cases[] = {
      {"plain",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"bbc1.uk\" tvg-name=\"BBC One\",BBC One HD\nhttp://a\n",
       {{"bbc1.uk", "BBC One", "BBC One HD", 2}}},
      {"byte order mark and CR LF",
       "\xef\xbb\xbf#EXTM3U\r\n#EXTINF:-1 "
       "tvg-id=\"a\",A\r\nhttp://a\r\n#EXTINF:0,B\r\nhttp://b\r\n",
       {{"a", "", "A", 2}, {"", "", "B", 4}}},
      {"a comma inside a quoted value, keys in any case",
       "#EXTM3U\n#EXTINF:-1 TVG-NAME=\"News, Weather\" Tvg-Id='n.uk' group-title=\"UK\",  News  \n",
       {{"n.uk", "News, Weather", "News", 2, "UK"}}},
      {"unquoted values, a word without a value, no title",
       "#EXTINF:-1 tvg-id=x catchup tvg-name=Y\n",
       {{"x", "Y", "", 1}}},
      {"an unclosed quote takes the rest of the line",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"open,Title\n",
       {{"open,Title", "", "", 2}}},
      {"other # lines and blanks are passed over",
       "#EXTM3U x-tvg-url=\"http://e\"\n\n#EXTGRP:UK\n  #EXTINF:-1,Indented\nhttp://i\n",
       {{"", "", "Indented", 4}}},
      {"blanks around '='",
       "#EXTM3U\n#EXTINF:-1 tvg-id = \"x\" tvg-name =y,T\n",
       {{"x", "y", "T", 2}}},
      {"lines ended by CR alone",
       "#EXTM3U\r#EXTINF:-1,A\rhttp://a\r#EXTINF:-1,B\r",
       {{"", "", "A", 2}, {"", "", "B", 4}}},
      {"a header alone", "#EXTM3U\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlaylistEntry> got;
    ASSERT_TRUE(ParsePlaylist(c.text, got));
    // The sizes must agree before the loop, which indexes both lists by the size of one. A failed
    // ASSERT leaves the whole test, so the cases after it do not run.
    ASSERT_EQ(got.size(), c.entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tvg_id, c.entries[i].tvg_id);
      EXPECT_EQ(got[i].tvg_name, c.entries[i].tvg_name);
      EXPECT_EQ(got[i].title, c.entries[i].title);
      EXPECT_EQ(got[i].line, c.entries[i].line);
      EXPECT_EQ(got[i].group_title, c.entries[i].group_title);
    }
  }
}

// The return value tells a playlist from other text, not the number of entries: a header alone
// gives true with no entries, while these give false. An #EXTINF line without a header is enough,
// but the # must stand directly before the word.
TEST(ParsePlaylist, TextsWithoutM3uLinesAreNoPlaylist) {
  for (const char* text : {"", "http://a\nhttp://b\n", "<tv></tv>\n", "# EXTM3U\n", "EXTINF:-1,A\n",
                           "\xff\xfe#\0E\0X\0T\0"}) {
    SCOPED_TRACE(text);
    std::vector<PlaylistEntry> got;
    EXPECT_FALSE(ParsePlaylist(text, got));
    EXPECT_TRUE(got.empty());
  }
}

// The title is used only when tvg_name is empty.
TEST(PlaylistEntry, IsNamedByTvgNameElseTitle) {
  EXPECT_EQ((PlaylistEntry{"", "Name", "Title", 1}).Name(), "Name");
  EXPECT_EQ((PlaylistEntry{"", "", "Title", 1}).Name(), "Title");
}

// The value is a decimal number of hours whose product with 60 must be whole: 0.25 gives 15
// minutes, but 0.3333 would give 19.998 and is refused. The limit applies to the total, so 48
// passes as 2880 and 48.5 does not. The sign is optional, and digits may be missing on one side of
// the point but not on both.
TEST(ParseTvgShift, TakesHoursAndWholeMinutesWithin48Hours) {
  struct Case {
    std::string text;
    bool ok;
    int minutes;
  } cases[] = {
      {"2", true, 120},     {"-1", true, -60},  {"+1.5", true, 90}, {"-0.5", true, -30},
      {"0", true, 0},       {"0.25", true, 15}, {"48", true, 2880}, {"-48.0", true, -2880},
      {"1.", true, 60},     {".5", true, 30},   {"48.5", false, 0}, {"49", false, 0},
      {"0.3333", false, 0}, {"1h", false, 0},   {"", false, 0},     {"+", false, 0},
      {" 1", false, 0},     {"1,5", false, 0},  {"--1", false, 0},  {"100000000000", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 12345, so a call that returns true without setting minutes fails the check
    // below. What a refused text leaves in minutes is not checked.
    int minutes = 12345;
    EXPECT_EQ(ParseTvgShift(c.text, minutes), c.ok);
    if (c.ok) {
      EXPECT_EQ(minutes, c.minutes);
    }
  }
  // The parser keeps the attribute as its text, "-1.5", and finds the key in any case; turning it
  // into minutes is left to ParseTvgShift.
  std::vector<PlaylistEntry> entries;
  ASSERT_TRUE(
      ParsePlaylist("#EXTM3U\n#EXTINF:-1 TVG-SHIFT=\"-1.5\" tvg-id=\"a\",A\nhttp://x\n", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tvg_shift, "-1.5");
}

// The playlist written back: only the tvg-ids given change, every other byte stays.
TEST(WithTvgIds, SetsTheIdsGivenAndKeepsEveryOtherByte) {
  // The ids run parallel to the parsed entries: ids[0] belongs to the first #EXTINF line, and an
  // empty id leaves its entry alone. An id is also passed over when the value's own quoting cannot
  // hold it, as x"y inside double quotes or one with a blank where there are no quotes.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;
    std::string want;
  } cases[] = {
      {"added after the duration, CR LF and a byte order mark kept",
       "\xef\xbb\xbf#EXTM3U\r\n#EXTINF:-1 group-title=\"News\",CNN\r\nhttp://s/1\r\n",
       {"cnn.us"},
       "\xef\xbb\xbf#EXTM3U\r\n#EXTINF:-1 tvg-id=\"cnn.us\" "
       "group-title=\"News\",CNN\r\nhttp://s/1\r\n"},
      {"replaced in its own quotes, attributes in any order",
       "#EXTM3U\n#EXTINF:0 tvg-logo='l' TVG-ID='BBC1',BBC\n#EXTGRP:UK\nhttp://s\n",
       {"bbc1.uk"},
       "#EXTM3U\n#EXTINF:0 tvg-logo='l' TVG-ID='bbc1.uk',BBC\n#EXTGRP:UK\nhttp://s\n"},
      {"unquoted, and an empty value",
       "#EXTM3U\n#EXTINF:-1 tvg-id=a,A\nu\n#EXTINF:-1 tvg-id=\"\",B\nu\n",
       {"a.tv", "b.tv"},
       "#EXTM3U\n#EXTINF:-1 tvg-id=a.tv,A\nu\n#EXTINF:-1 tvg-id=\"b.tv\",B\nu\n"},
      {"entries without an id given, and ids their quotes would break, stay",
       "#EXTM3U\n#EXTINF:-1,A\nu\n#EXTINF:-1 tvg-id=\"b\",B\nu\n#EXTINF:-1 tvg-id=c,C\nu\n",
       {"", "x\"y", "with blank"},
       "#EXTM3U\n#EXTINF:-1,A\nu\n#EXTINF:-1 tvg-id=\"b\",B\nu\n#EXTINF:-1 tvg-id=c,C\nu\n"},
      {"a lone CR ends a line; no title",
       "#EXTM3U\r#EXTINF:-1\rhttp://s\r",
       {"z"},
       "#EXTM3U\r#EXTINF:-1 tvg-id=\"z\"\rhttp://s\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlaylistEntry> entries;
    ASSERT_TRUE(ParsePlaylist(c.text, entries));
    EXPECT_EQ(WithTvgIds(c.text, entries, c.ids), c.want);
    // The list of ids may be shorter than the list of entries: with none at all the text comes
    // back byte for byte.
    EXPECT_EQ(WithTvgIds(c.text, entries, {}), c.text);
  }
}

}  // namespace
