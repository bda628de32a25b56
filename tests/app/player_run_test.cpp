// Runs that make the guides players take, end to end: the worked example of the README (merged,
// fitted, three days, without descriptions, placeholders, the playlist written back), the
// programme rules alone, their refusals, and repairs that leave the single-channel run alone.
// Every guide these runs write passes xmllint.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

// How many times `what` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

using Files = std::map<std::string, std::string>;

// The guide that SetUp writes before every test. It carries three kinds of damage: a bare '&' in
// the display name, a bare '<' in a title and one control byte, which sits inside the desc, so a
// run that drops desc has no control byte left to repair. The programmes differ in how they give
// times: in UTC, with an offset of one hour (10:30 to 11:30 UTC), and with neither offset nor
// stop. Changing any of this shifts the counts and windows expected below.
const std::string kGuide = WithCrLf(
    "<?xml version=\"1.0\"?>\n"
    "<tv>\n"
    "  <channel id=\"a\">\n"
    "    <display-name>A & B</display-name>\n"
    "  </channel>\n"
    "  <programme start=\"20270101000000 +0000\" stop=\"20270101010000 +0000\" channel=\"a\">\n"
    "    <title>Gone</title>\n"
    "  </programme>\n"
    "  <programme start=\"20270101113000 +0100\" stop=\"20270101123000 +0100\" channel=\"a\">\n"
    "    <title>On now <3</title>\n"
    "    <desc>About \x01it.</desc>\n"
    "  </programme>\n"
    "  <programme start=\"20270102090000\" channel=\"a\">\n"
    "    <title>Tomorrow</title>\n"
    "  </programme>\n"
    "</tv>\n");

class PlayerRun : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "guide.xml", kGuide); }
  ToolResult Run(const std::vector<std::string>& arguments) {
    return RunTool(arguments, In(dir_.path()));
  }
  bool Shell(const std::string& command) {
    return std::system(("cd '" + dir_.path() + "' && " + command).c_str()) == 0;
  }
  // The file is well-formed XML, as a player's reader takes it.
  void ExpectWellFormed(const std::string& name) {
    EXPECT_TRUE(Shell("xmllint --noout '" + name + "'")) << ReadFile(dir_ / name);
  }
  // A run of `arguments` with --output over a previous guide is refused with `refusal` after its
  // summary, and the previous guide stays, with no temporary file beside it.
  void ExpectRefusedAndKept(std::vector<std::string> arguments, const std::string& refusal) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1] + " " + arguments[2]);
    WriteFile(dir_ / "out.xml", "the previous guide\n");
    arguments.insert(arguments.end(), {"--output", "out.xml"});
    const ToolResult r = Run(arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(r.out.ends_with("\r\n\r\nError: " + refusal + "\r\n")) << r.out;
    EXPECT_EQ(ReadFile(dir_ / "out.xml"), "the previous guide\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.~tm"));
  }
  // The file is a guide XMLTV's own validator takes: the DTD, ids, times.
  void ExpectValidGuide(const std::string& name) {
    EXPECT_TRUE(
        Shell("tv_validate_file --dtd-file /usr/share/xmltv/xmltv.dtd '" + name + "' > /dev/null"))
        << ReadFile(dir_ / name);
  }
  ScratchDirectory dir_;
};

TEST_F(PlayerRun, TheWorkedExampleOfTheReadme) {
  const std::string examples = std::string(EXAMPLES_DIR) + "/players/";
  const ToolResult r =
      Run({examples + "provider.xml", "--merge", examples + "community.xml", "--playlist",
           examples + "playlist.m3u", "--days", "3", "--now", "20270101000000 +0000", "--drop",
           "desc", "--fill", "6", "--write-playlist", "player.m3u", "--output", "player.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The paths as shown, lower-cased, wherever the checkout lies.
  const std::string provider = AsShown(examples + "provider.xml"),
                    community = AsShown(examples + "community.xml");
  EXPECT_EQ(r.out, "Running...\r\n\r\nSource: " + provider + "\r\nMerge: " + community +
                       "\r\nDestination: player.xml\r\nPlaylist: " + AsShown(examples) +
                       "playlist.m3u\r\nWrite playlist: player.m3u\r\nDays: 3\r\n"
                       "Now: 20270101000000 +0000\r\nDrop: desc\r\nFill: 6\r\n"
                       "Matched 3 of 4 playlist entries: 2 by id, 0 by id ignoring case, 1 by "
                       "name.\r\nIn " +
                       provider + ": 2 entries.\r\nIn " + community +
                       ": 2 entries.\r\nNot in the guide: 1 (Local TV).\r\nFrom " + provider +
                       ": 2 channels, 2 programmes.\r\nFrom " + community +
                       ": 1 channel, 2 programmes.\r\nLeft out 0 channels and 0 programmes.\r\n"
                       "Left out 2 programmes outside the window.\r\nDropped 4 elements.\r\n"
                       "Repaired 1 bare '&' and '<', 0 control bytes.\r\n"
                       "Filled 1 channel with placeholder programmes.\r\n");
  ExpectWellFormed("player.xml");
  ExpectValidGuide("player.xml");
  const std::string guide = ReadFile(dir_ / "player.xml");
  EXPECT_EQ(guide.find("<desc"), std::string::npos);
  for (const char* kept : {"Morning News", "Tom &amp; Jerry", "<director>", "Breakfast Show",
                           "Cartoons", "<channel id=\"local-tv.placeholder\">",
                           "<icon src=\"http://example.invalid/local.png\" />"}) {
    EXPECT_NE(guide.find(kept), std::string::npos) << kept;
  }
  for (const char* left_out : {"Last Year", "Next Week"}) {
    EXPECT_EQ(guide.find(left_out), std::string::npos) << left_out;
  }
  // Three days of six-hour placeholders from NOW.
  EXPECT_EQ(Occurrences(guide, "channel=\"local-tv.placeholder\">"), 12u);
  EXPECT_NE(guide.find("<programme start=\"20270101000000 +0000\" stop=\"20270101060000 +0000\" "
                       "channel=\"local-tv.placeholder\">"),
            std::string::npos);
  // The playlist as it was, each entry with the id of its channel in the guide written.
  EXPECT_EQ(ReadFile(dir_ / "player.m3u"),
            "#EXTM3U\r\n#EXTINF:-1 tvg-id=\"news.example\" group-title=\"News\",News 24\r\n"
            "http://example.invalid/news\r\n"
            "#EXTINF:-1 tvg-id=\"films.example\" group-title=\"Films\",Films\r\n"
            "http://example.invalid/films\r\n#EXTINF:-1 tvg-id=\"kids.example\",Kids\r\n"
            "http://example.invalid/kids\r\n#EXTINF:-1 tvg-id=\"local-tv.placeholder\" "
            "tvg-logo=\"http://example.invalid/local.png\",Local TV\r\n"
            "http://example.invalid/local\r\n");
}

// The window runs from 10:00 UTC on the 1st to 10:00 UTC on the 2nd. "Gone" ended at 01:00 and
// falls out, "On now" starts at 10:30, and "Tomorrow", at 09:00 on the 2nd if read as UTC, still
// fits. The capitals in --DROP show that letter case in option names does not count.
TEST_F(PlayerRun, TheRulesAloneKeepTheWindowDropAndRepair) {
  const ToolResult r = Run({"guide.xml", "--days", "1", "--now", "20270101110000 +0100", "--DROP",
                            "desc", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The two repairs are the '&' in the display name and the '<' in the title. The control byte
  // went with the dropped desc and is therefore not counted.
  EXPECT_EQ(r.out,
            "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nDays: 1\r\n"
            "Now: 20270101110000 +0100\r\nDrop: desc\r\n"
            "Left out 1 programme outside the window.\r\nDropped 1 element.\r\n"
            "Repaired 2 bare '&' and '<', 0 control bytes.\r\n");
  // Times are copied as they were written, with their offset or without one, and a removed element
  // takes its whole line along, so no blank line stays behind.
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            WithCrLf("<?xml version=\"1.0\"?>\n"
                     "<tv>\n"
                     "  <channel id=\"a\">\n"
                     "    <display-name>A &amp; B</display-name>\n"
                     "  </channel>\n"
                     "  <programme start=\"20270101113000 +0100\" stop=\"20270101123000 +0100\" "
                     "channel=\"a\">\n"
                     "    <title>On now &lt;3</title>\n"
                     "  </programme>\n"
                     "  <programme start=\"20270102090000\" channel=\"a\">\n"
                     "    <title>Tomorrow</title>\n"
                     "  </programme>\n"
                     "</tv>\n"));
  ExpectWellFormed("out.xml");
  EXPECT_EQ(ReadFile(dir_ / "guide.xml"), kGuide);

  // --past-days alone keeps everything that ended after its start.
  const ToolResult past =
      Run({"guide.xml", "--past-days", "0", "--now", "20270101003000", "--output", "past.xml"});
  EXPECT_EQ(past.exit_status, 0) << past.err;
  // At 00:30 "Gone" is still on until 01:00, so it stays, and without --days there is no upper
  // limit to cut "Tomorrow". The desc is kept this time, so its control byte is repaired and
  // counted, in the singular.
  EXPECT_NE(past.out.find("Left out 0 programmes outside the window.\r\n"
                          "Repaired 2 bare '&' and '<', 1 control byte.\r\n"),
            std::string::npos)
      << past.out;
  ExpectWellFormed("past.xml");
}

// A merge repairs every guide, with rules or without.
TEST_F(PlayerRun, AMergeRepairsEveryGuide) {
  // One more bare '&' on top of the two in the first guide makes the 3 repairs expected below.
  WriteFile(dir_ / "second.xml",
            "<tv><channel id=\"b\"><display-name>B & C</display-name></channel></tv>\n");
  for (const bool with_rules : {false, true}) {
    SCOPED_TRACE(with_rules);
    std::vector<std::string> arguments = {"guide.xml", "--merge", "second.xml", "--output",
                                          "out.xml"};
    if (with_rules) arguments.insert(arguments.end(), {"--drop", "desc"});
    const ToolResult r = Run(arguments);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Dropping desc removes the control byte before it can be counted, hence 0 with the rule and 1
    // without it.
    EXPECT_NE(r.out.find(with_rules ? "Dropped 1 element.\r\nRepaired 3 bare '&' and '<', 0 "
                                      "control bytes.\r\n"
                                    : "Repaired 3 bare '&' and '<', 1 control byte.\r\n"),
              std::string::npos)
        << r.out;
    ExpectWellFormed("out.xml");
    EXPECT_NE(ReadFile(dir_ / "out.xml").find("<display-name>B &amp; C</display-name>"),
              std::string::npos);
  }
}

TEST_F(PlayerRun, TheSingleChannelRunLeavesBrokenTextAsItIs) {
  const ToolResult r = Run({"guide.xml", "--from", "a", "--to", "b", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The expected text is the source with its ids changed and nothing else, so the bare '&', the
  // bare '<' and the control byte must survive. The result is not well-formed, which is why
  // xmllint is not asked here.
  std::string expected = kGuide;
  for (size_t at = expected.find("channel=\"a\""); at != std::string::npos;
       at = expected.find("channel=\"a\"", at + 1)) {
    // 11 is the length of channel="a", and the 6 below is that of id="a". The new text no longer
    // matches the search, so the loop comes to an end.
    expected.replace(at, 11, "channel=\"b\"");
  }
  expected.replace(expected.find("id=\"a\""), 6, "id=\"b\"");
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), expected);
}

TEST_F(PlayerRun, BadRulesAreRefusedAfterTheSummaryAndNothingIsWritten) {
  WriteFile(dir_ / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://x/a\n");
  const std::string summary = "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"--days", "367"}, summary + "Days: 367\r\n\r\nError: bad number of days: 367\r\n"},
      {{"--days", "-1"}, summary + "Days: -1\r\n\r\nError: bad number of days: -1\r\n"},
      {{"--days", "1.5"}, summary + "Days: 1.5\r\n\r\nError: bad number of days: 1.5\r\n"},
      {{"--past-days", ""}, summary + "Past days: \r\n\r\nError: bad number of days: \r\n"},
      {{"--days", "1", "--now", "tomorrow"},
       summary + "Days: 1\r\nNow: tomorrow\r\n\r\nError: bad time: tomorrow\r\n"},
      {{"--days", "1", "--now", "20270101000000 +2400"},
       summary + "Days: 1\r\nNow: 20270101000000 +2400\r\n\r\nError: bad time: 20270101000000 "
                 "+2400\r\n"},
      {{"--days", "1", "--now", "20270101000000 -1401"},
       summary + "Days: 1\r\nNow: 20270101000000 -1401\r\n\r\nError: bad time: 20270101000000 "
                 "-1401\r\n"},
      {{"--days", "1", "--now", "20270101000000 +0160"},
       summary + "Days: 1\r\nNow: 20270101000000 +0160\r\n\r\nError: bad time: 20270101000000 "
                 "+0160\r\n"},
      {{"--drop", "title"}, summary + "Drop: title\r\n\r\nError: a programme keeps its title\r\n"},
      {{"--fill", "2"}, summary + "Fill: 2\r\n\r\nError: --fill needs --playlist\r\n"},
      {{"--days", "1", "--from", "a", "--to", "b"},
       summary + "Days: 1\r\n\r\nError: --days, --past-days, --drop and --fill cannot be "
                 "combined with --from, --to or --display\r\n"},
      {{"--playlist", "list.m3u", "--fill", "25"},
       summary + "Playlist: list.m3u\r\nFill: 25\r\n\r\nError: bad number of hours: 25\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    std::vector<std::string> arguments = {"guide.xml", "--output", "out.xml"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolResult r = Run(arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(dir_.Snapshot(),
              (Files{{"guide.xml", kGuide}, {"list.m3u", ReadFile(dir_ / "list.m3u")}}));
  }
  const ToolResult fill =
      Run({"guide.xml", "--playlist", "list.m3u", "--fill", "2", "--write-playlist", "out.m3u"});
  EXPECT_EQ(fill.exit_status, 2);
  EXPECT_NE(fill.out.find("Error: --fill needs --output\r\n"), std::string::npos) << fill.out;
  const ToolResult list = Run({"guide.xml", "--list", "--days", "1"});
  EXPECT_EQ(list.exit_status, 2);
  EXPECT_EQ(list.err, "Error: --list takes the guide alone\r\n");
}

// Without --days, placeholders cover the guide: from NOW's hour to its latest stop, rounded up;
// entries that share a name make one channel.
TEST_F(PlayerRun, PlaceholdersCoverTheGuideWithoutAWindow) {
  WriteFile(dir_ / "list.m3u",
            "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://x/a\n#EXTINF:-1,Radio & Co\nhttp://x/r\n"
            "#EXTINF:-1,Radio & Co\nhttp://x/r2\n");
  const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--fill", "12", "--now",
                            "20270101103000 +0000", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("Filled 1 channel with placeholder programmes.\r\n"), std::string::npos)
      << r.out;
  const std::string guide = ReadFile(dir_ / "out.xml");
  ExpectWellFormed("out.xml");
  // Without a window, a week from NOW's hour: fifteen programmes of twelve hours, from 10:00.
  EXPECT_NE(guide.find("  </channel>\r\n  <channel id=\"radio-co.placeholder\">\r\n"
                       "    <display-name>Radio &amp; Co</display-name>\r\n  </channel>\r\n"
                       "  <programme start=\"20270101000000 +0000\""),
            std::string::npos)
      << guide;
  EXPECT_EQ(Occurrences(guide, "channel=\"radio-co.placeholder\">"), 15u);
  EXPECT_NE(guide.find("  </programme>\r\n  <programme start=\"20270108100000 +0000\" "
                       "stop=\"20270108220000 +0000\" channel=\"radio-co.placeholder\">\r\n"
                       "    <title>Radio &amp; Co</title>\r\n  </programme>\r\n</tv>\r\n"),
            std::string::npos)
      << guide;
  // A programme that runs to the year 9999 makes no more of them, and a NOW at the end of time
  // no time past it.
  WriteFile(dir_ / "long.xml",
            "<tv>\n  <channel id=\"a\"><display-name>A</display-name></channel>\n"
            "  <programme start=\"20270101100000 +0000\" stop=\"99991231235959 +0000\" "
            "channel=\"a\"><title>T</title></programme>\n</tv>\n");
  for (const char* now : {"20270101103000 +0000", "99991231203000 +0000"}) {
    SCOPED_TRACE(now);
    ASSERT_EQ(Run({"long.xml", "--playlist", "list.m3u", "--fill", "1", "--now", now, "--output",
                   "long-out.xml"})
                  .exit_status,
              0);
    const std::string filled = ReadFile(dir_ / "long-out.xml");
    EXPECT_LT(filled.size(), 200u * 24 * 7 + 1000);
    EXPECT_EQ(filled.find("\"1000"), std::string::npos);
    ExpectWellFormed("long-out.xml");
  }
}

}  // namespace

// A download cut short anywhere, or cut by a 0x1A, still gives a guide a reader takes, in each
// run that writes one by elements: the element it ends in is left out, the root closed.
TEST_F(PlayerRun, AGuideCutAnywhereGivesAWholeGuide) {
  const std::string examples = std::string(EXAMPLES_DIR) + "/merge/";
  const std::string whole = ReadFile(examples + "community.xml");
  const std::string provider = examples + "provider.xml";
  WriteFile(dir_ / "map.tsv", "kids.example\tkids.tv\n");
  std::vector<std::string> written;
  for (size_t at = 1; at < whole.size(); at += 5) {
    SCOPED_TRACE("cut at " + std::to_string(at));
    WriteFile(dir_ / "cut.xml", whole.substr(0, at));
    WriteFile(dir_ / "marked.xml", whole.substr(0, at) + "\x1a" + whole.substr(at));
    const std::string n = std::to_string(at);
    const std::vector<std::vector<std::string>> runs = {
        {"cut.xml", "--map", "map.tsv", "--output", "map" + n + ".xml"},
        {"cut.xml", "--days", "366", "--now", "20270101000000", "--output", "days" + n + ".xml"},
        {provider, "--merge", "cut.xml", "--output", "lower" + n + ".xml"},
        {"cut.xml", "--merge", provider, "--output", "first" + n + ".xml"},
        {provider, "--merge", "marked.xml", "--output", "marked" + n + ".xml"},
    };
    for (const std::vector<std::string>& arguments : runs) {
      const ToolResult r = Run(arguments);
      const std::string& output = arguments.back();
      // A text cut before its first element is refused, and nothing is written.
      if (r.exit_status == 2) {
        EXPECT_FALSE(std::filesystem::exists(dir_ / output)) << output;
        continue;
      }
      EXPECT_EQ(r.exit_status, 0) << output << "\n" << r.out << r.err;
      written.push_back(output);
    }
  }
  ASSERT_FALSE(written.empty());
  std::string all;
  for (const std::string& name : written) all += " '" + name + "'";
  EXPECT_TRUE(Shell("xmllint --noout" + all));
}

// Guides that hold no channel and no programme (an empty download, a bare root) never take the
// place of the previous output: the run is refused and every file stays as it was.
TEST_F(PlayerRun, NothingToWriteIsRefusedAndThePreviousGuideStays) {
  WriteFile(dir_ / "empty.xml", "");
  WriteFile(dir_ / "bare.xml", "<?xml version=\"1.0\"?>\n<tv/>\n");
  WriteFile(dir_ / "map.tsv", "a\tb\n");
  WriteFile(dir_ / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://a\n");
  const std::string both = "the guides hold no channel and no programme";
  const struct {
    std::vector<std::string> arguments;
    std::string refusal;
  } cases[] = {
      {{"empty.xml", "--merge", "bare.xml"}, both},
      {{"bare.xml", "--merge", "empty.xml", "--days", "3"}, both},
      {{"empty.xml", "--days", "3"}, "empty.xml holds no channel and no programme"},
      {{"bare.xml", "--map", "map.tsv"}, "bare.xml holds no channel and no programme"},
      {{"bare.xml", "--playlist", "list.m3u"}, "bare.xml holds no channel and no programme"},
      {{"bare.xml", "--merge", "empty.xml", "--playlist", "list.m3u"}, both},
  };
  for (const auto& c : cases) {
    ExpectRefusedAndKept(c.arguments, c.refusal);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bare.xml", "empty.xml", "guide.xml", "list.m3u",
                                               "map.tsv", "out.xml"}));
  }
  // The single-channel run copies an empty file as it is.
  const ToolResult r = Run({"empty.xml", "--from", "a", "--to", "b", "--output", "copy.xml"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "copy.xml"), "");
}

// An error or login page where a guide or a playlist was expected is refused before anything is
// written, in every run that writes a guide by its elements, whatever guide of a merge it is; the
// single-channel run copies it as any text.
TEST_F(PlayerRun, AWebPageIsRefusedAsAGuideAndAsAPlaylist) {
  const std::string page =
      "\n<!DOCTYPE HTML>\n<html><head><title>502 Bad Gateway</title></head></html>\n";
  WriteFile(dir_ / "page.xml", page);
  Shell("gzip -c page.xml > page.xml.gz");
  WriteFile(dir_ / "page.m3u", "<html><body>Please log in</body></html>\n");
  WriteFile(dir_ / "map.tsv", "a\tb\n");
  const struct {
    std::vector<std::string> arguments;
    std::string refusal;
  } cases[] = {
      {{"page.xml", "--days", "3"}, "page.xml is a web page, not a guide"},
      {{"page.xml.gz", "--map", "map.tsv"}, "page.xml.gz is a web page, not a guide"},
      {{"guide.xml", "--merge", "page.xml"}, "page.xml is a web page, not a guide"},
      {{"page.xml", "--merge", "guide.xml"}, "page.xml is a web page, not a guide"},
      {{"guide.xml", "--playlist", "page.m3u"}, "page.m3u is a web page, not a playlist"},
      {{"guide.xml", "--merge", "guide.xml", "--playlist", "page.m3u"},
       "page.m3u is a web page, not a playlist"},
  };
  for (const auto& c : cases) ExpectRefusedAndKept(c.arguments, c.refusal);
  const ToolResult r = Run({"page.xml", "--from", "a", "--to", "b", "--output", "copy.xml"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "copy.xml"), WithCrLf(page));
}

// Whatever bytes a grabber puts into titles and descriptions (markup, references, brackets,
// controls, bytes that are no UTF-8), a run that writes a guide by its elements writes one a
// reader takes; and the titles of the list that readers refused are mended.
TEST_F(PlayerRun, RepairedTextIsAlwaysTakenByAReader) {
  const std::vector<std::string> refused = {
      "&nbsp;", "&copy;", "&a-b;", "line<br>break", "x <? y",   "x <!bang y", "x ]]> y",
      "a<<b",   "x</y",   "&#0;",  "&#x1F;",        "&#55296;", "<title>",    "]]>",
      "&",      "<",      "<!--",  "<![CDATA["};
  const unsigned seed =
      std::getenv("TM_SEED") ? std::stoul(std::getenv("TM_SEED")) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string alphabet = "<>&;#x/!?[]-'\"=aZ09 \t\r\n";
  std::string guide =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
      "  <channel id=\"a.tv\"><display-name>A</display-name></channel>\n";
  for (int p = 0; p < 400; ++p) {
    std::string title, desc;
    if (p < static_cast<int>(refused.size())) {
      title = refused[static_cast<size_t>(p)];
    } else {
      for (int k = 0; k < 12; ++k) {
        title += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                   : alphabet[random() % alphabet.size()];
      }
    }
    for (int k = 0; k < 30; ++k) {
      desc += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                : alphabet[random() % alphabet.size()];
    }
    guide += "  <programme start=\"20270101" + std::to_string(10 + p % 10) +
             "0000 +0000\" channel=\"a.tv\">\n    <title>" + title + "</title>\n    <desc>" + desc +
             "</desc>\n  </programme>\n";
  }
  guide += "</tv>\n";
  WriteFile(dir_ / "random.xml", guide);
  const ToolResult r =
      Run({"random.xml", "--days", "366", "--now", "20270101000000", "--output", "repaired.xml"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  ExpectWellFormed("repaired.xml");
  const ToolResult m = Run({"guide.xml", "--merge", "random.xml", "--output", "merged.xml"});
  ASSERT_EQ(m.exit_status, 0) << m.out << m.err;
  ExpectWellFormed("merged.xml");
}

// A child of any size is left out, and the run holds a few MiB whatever its size: a 40 MB
// description in at most 64 MiB.
TEST_F(PlayerRun, AChildOfAnySizeIsDroppedInAFewMiB) {
  WriteFile(dir_ / "big.xml", GuideWithALongDescription(40));
  const std::vector<std::string> run = {"big.xml", "--drop", "desc", "--output", "out.xml"};
  const long peak = PeakOfRun(run, dir_.path());
  ASSERT_GT(peak, 0);
  // The sanitizers' own memory would swamp the figure.
  if (!TUNEMENDER_SANITIZED) {
    EXPECT_LE(peak, 64 * 1024) << "KiB at the peak";
  }
  const ToolResult r = Run(run);
  EXPECT_NE(r.out.find("Dropped 2 elements.\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            WithCrLf("<?xml version=\"1.0\"?>\n<tv>\n  <channel id=\"a.tv\"><display-name>A"
                     "</display-name></channel>\n  <programme start=\"20270101000000 +0000\" "
                     "channel=\"a.tv\">\n    <title>Big</title>\n  </programme>\n  <programme "
                     "start=\"20270101010000 +0000\" channel=\"a.tv\">\n    <title>After</title>\n"
                     "  </programme>\n</tv>\n"));
}
