// Fitting a guide to a playlist and listing a guide's channels, with the built tool: a guide
// and playlist with known answers, the map written and fed back, the user's corrections, the
// report, bad playlists, refusals, and the listing of every layout and compressed guides.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

using Files = std::map<std::string, std::string>;

// Seven channels with one programme each, so a run that keeps four of the ids leaves out three of
// both. Two channels share the display name ITV, which makes a match by that name ambiguous, and
// extra.de is wanted by no playlist entry. Only the bbc1.uk start carries a zone, so both forms of
// time pass through the runs.
const std::string kGuide =
    "<?xml version=\"1.0\"?>\n"
    "<tv>\n"
    "  <channel id=\"bbc1.uk\"><display-name>BBC One</display-name></channel>\n"
    "  <channel id=\"TF1.fr\"><display-name>TF1</display-name></channel>\n"
    "  <channel id=\"a&amp;e.us\"><display-name>A&amp;E</display-name></channel>\n"
    "  <channel id=\"itv.uk\"><display-name>ITV</display-name></channel>\n"
    "  <channel id=\"itv1.uk\"><display-name>ITV</display-name></channel>\n"
    "  <channel id=\"cnn.us\"><display-name>CNN International</display-name></channel>\n"
    "  <channel id=\"extra.de\"><display-name>Extra</display-name></channel>\n"
    "  <programme channel=\"bbc1.uk\" start=\"202612240600 +0000\"><title>A</title></programme>\n"
    "  <programme channel=\"TF1.fr\" start=\"202612240600\"><title>B</title></programme>\n"
    "  <programme channel=\"a&amp;e.us\" start=\"202612240600\"><title>C</title></programme>\n"
    "  <programme channel=\"itv.uk\" start=\"202612240600\"><title>D</title></programme>\n"
    "  <programme channel=\"itv1.uk\" start=\"202612240600\"><title>E</title></programme>\n"
    "  <programme channel=\"cnn.us\" start=\"202612240600\"><title>F</title></programme>\n"
    "  <programme channel=\"extra.de\" start=\"202612240600\"><title>G</title></programme>\n"
    "</tv>\n";

// Each entry meets one rule: by id, a clone by name, by id ignoring case (twice), without
// tvg-id by name, ambiguous, not in the guide.
const std::string kPlaylist =
    "\xef\xbb\xbf#EXTM3U\r\n"
    "#EXTINF:-1 tvg-id=\"bbc1.uk\" tvg-name=\"BBC One\",BBC One\r\nhttp://s/1\r\n"
    "#EXTINF:-1 tvg-id=\"bbc1.hd\" tvg-name=\"UK: BBC One \xe1\xb4\xb4\xe1\xb4\xb0\",BBC One HD\r\n"
    "http://s/2\r\n"
    "#EXTINF:-1 tvg-id=\"tf1.fr\",TF1\r\nhttp://s/3\r\n"
    "#EXTINF:-1 tvg-id=\"A&E.US\",A&E\r\nhttp://s/4\r\n"
    "#EXTINF:-1 group-title=\"News\",[US] CNN HD\r\nhttp://s/5\r\n"
    "#EXTINF:-1 tvg-id=\"itv\",ITV\r\nhttp://s/6\r\n"
    "#EXTINF:-1 tvg-id=\"sky.news\",Sky News\r\nhttp://s/7\r\n";

// What the fit must use, as a map of the tool's own.
const std::string kMapLines =
    "bbc1.uk\tbbc1.uk\n"
    "bbc1.uk\tbbc1.hd\n"
    "TF1.fr\ttf1.fr\n"
    "a&e.us\tA&E.US\n"
    "cnn.us\tcnn.us\t[US] CNN HD\n";

// The file --write-map must produce byte for byte. The pairs come first, in playlist order, and
// the entries without a match follow as '#' lines. Because those are comments, the same file can
// be given back to --map unedited, which the tests below rely on.
const std::string kWrittenMap =
    "# The map that fits the guide to the playlist: OLD ID, tab, NEW ID, then perhaps a tab\n"
    "# and a display name. Lines that begin with '#' are comments.\n" +
    kMapLines +
    "# ambiguous: ITV (tvg-id itv): itv.uk (ITV), itv1.uk (ITV)\n"
    "# not in the guide: Sky News (tvg-id sky.news)\n";

// The counts follow from the two constants above. By id: bbc1.uk. Ignoring case: tf1.fr and
// A&E.US. By name: the bbc1.hd clone and CNN. That is 1 + 2 + 2 = 5 of 7. The guide has seven
// channels and the five matches use four of them, since bbc1.uk serves two entries, so three are
// left out. Tests cut this text at "Ambiguous" and "Left out", so those words must stay at the
// start of their lines.
const std::string kReport =
    "Matched 5 of 7 playlist entries: 1 by id, 2 by id ignoring case, 2 by name.\r\n"
    "Ambiguous: 1 (ITV).\r\n"
    "Not in the guide: 1 (Sky News).\r\n"
    "Left out 3 channels and 3 programmes.\r\n";

// The head of the tool's output for guide.xml and list.m3u. An empty destination drops the whole
// Destination line, as in a run that writes no guide. `extra` takes the lines that follow
// Playlist, each with its own CRLF. Tests that use other file names spell the head out instead.
std::string Summary(const std::string& destination, const std::string& extra = "") {
  return "Running...\r\n\r\nSource: guide.xml\r\n" +
         (destination.empty() ? "" : "Destination: " + destination + "\r\n") +
         "Playlist: list.m3u\r\n" + extra;
}

// Googletest builds a new object for each test, so every test starts in its own directory with the
// same three files and may overwrite them freely. The expected guide is not a literal: it comes
// from a map run of the same tool, so a fit is held to what an explicit map gives.
class FitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "guide.xml", kGuide);
    WriteFile(dir_ / "list.m3u", kPlaylist);
    WriteFile(dir_ / "expected.map", kMapLines);
    // The answer: a map run of the expected map that leaves out the rest.
    const ToolResult r =
        Run({"guide.xml", "--map", "expected.map", "--only-mapped", "--output", "expected.xml"});
    // A fatal failure here keeps googletest from running the test body, so no test compares its
    // result with an empty expected_.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    expected_ = ReadFile(dir_ / "expected.xml");
    // Taken away so that snapshots and later runs do not meet it. expected.map stays, because some
    // tests pass it to --map.
    std::remove((dir_ / "expected.xml").c_str());
  }
  // The tool runs inside the scratch directory, so arguments are bare names and the printed Source
  // and Destination lines can be compared without a temporary path in them.
  ToolResult Run(const std::vector<std::string>& arguments) {
    return RunTool(arguments, In(dir_.path()));
  }
  // Declared before expected_ and owned by the fixture, so the directory lasts as long as the test
  // that uses it.
  ScratchDirectory dir_;
  std::string expected_;
};

TEST_F(FitRun, MatchesEveryRuleAndWritesTheMapItUsed) {
  const ToolResult r = Run(
      {"guide.xml", "--playlist", "list.m3u", "--write-map", "used.map", "--output", "fitted.xml"});
  // Compared whole, so an extra or missing line fails the test as much as a wrong count does.
  EXPECT_EQ(r.out, Summary("fitted.xml", "Write map: used.map\r\n") + kReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "used.map"), kWrittenMap);
  // The fit and the map run must agree to the byte. The searches after this look into expected_
  // itself, so they check that the yardstick is right and not just that two runs share one
  // mistake.
  EXPECT_EQ(ReadFile(dir_ / "fitted.xml"), expected_);
  // What the clone and the entry without tvg-id made of the guide, spelled out.
  EXPECT_NE(expected_.find("<channel id=\"bbc1.hd\"><display-name>BBC One</display-name>"),
            std::string::npos);
  // An entry without tvg-id has no id to impose, so the channel keeps cnn.us and takes the
  // playlist's name, which is the third column of its map line. The bbc1.hd line has no third
  // column, so the clone above keeps the guide's BBC One.
  EXPECT_NE(expected_.find("<channel id=\"cnn.us\"><display-name>[US] CNN HD</display-name>"),
            std::string::npos);
  // The map holds the plain text A&E.US, while the guide must carry it escaped, as A&amp;E.US.
  EXPECT_NE(expected_.find("<programme channel=\"A&amp;E.US\""), std::string::npos);
  // Both ITV ids contain this lower-case text, so finding none shows that an ambiguous name leaves
  // out both channels and their programmes and does not pick one of them.
  EXPECT_EQ(expected_.find("itv"), std::string::npos);
}

TEST_F(FitRun, TheWrittenMapFedBackGivesTheSameGuideAndCorrectionsSurvive) {
  // No --output here: the map alone is made. The three blocks below all start from this used.map,
  // hence the fatal check.
  ASSERT_EQ(Run({"guide.xml", "--playlist", "list.m3u", "--write-map", "used.map"}).exit_status, 0);
  {
    SCOPED_TRACE("fed back as the map of a map run");
    ASSERT_EQ(Run({"guide.xml", "--map", "used.map", "--only-mapped", "--output", "again.xml"})
                  .exit_status,
              0);
    // The written map ends in '#' lines, so this also shows that a map run passes over them.
    EXPECT_EQ(ReadFile(dir_ / "again.xml"), expected_);
  }
  {
    SCOPED_TRACE("fed back to the fit: the same guide, the same map");
    // used.map is both read and replaced by this one run, so its old content has to be taken in
    // before the new one goes into place.
    const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--map", "used.map",
                              "--write-map", "used.map", "--output", "fitted.xml"});
    // With --map the report gains a "by the map" count. Four entries have a tvg-id that is a NEW
    // ID of the map: bbc1.uk, bbc1.hd, tf1.fr and A&E.US. The CNN entry has no tvg-id and still
    // counts as by name, so 4 + 1 = 5. The rest of the report is unchanged and is cut from
    // kReport.
    EXPECT_EQ(r.out, Summary("fitted.xml", "Map: used.map\r\nWrite map: used.map\r\n") +
                         "Matched 5 of 7 playlist entries: 4 by the map, 0 by id, 0 by id "
                         "ignoring case, 1 by name.\r\n" +
                         kReport.substr(kReport.find("Ambiguous")));
    EXPECT_EQ(ReadFile(dir_ / "fitted.xml"), expected_);
    // Writing the map again gives the same bytes, so repeated runs do not make it grow or drift.
    EXPECT_EQ(ReadFile(dir_ / "used.map"), kWrittenMap);
  }
  {
    SCOPED_TRACE("a correction: the user says which ITV, and moves TF1 an hour");
    std::string corrected = ReadFile(dir_ / "used.map");
    // 14 is the length of the line replaced: 6 for TF1.fr, a tab, 6 for tf1.fr and the line end.
    // The shift is the fourth column, so the display name before it has to be filled in as well.
    corrected.replace(corrected.find("TF1.fr\ttf1.fr\n"), 14, "TF1.fr\ttf1.fr\tTF1\t+1\n");
    // Added after the '#' lines, so a pair may follow comments. It gives the entry with tvg-id itv
    // the channel itv1.uk, which settles the ambiguous name.
    corrected += "itv1.uk\titv\n";
    WriteFile(dir_ / "mine.map", corrected);
    const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--map", "mine.map",
                              "--write-map", "next.map", "--output", "fitted.xml"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The new pair raises the map's count from four to five and the total from five to six. Sky
    // News is the one entry still without a channel.
    EXPECT_NE(r.out.find("Matched 6 of 7 playlist entries: 5 by the map, 0 by id, 0 by id "
                         "ignoring case, 1 by name.\r\n"),
              std::string::npos);
    const std::string next = ReadFile(dir_ / "next.map");
    // The user's third and fourth columns have to come through into the next map, or the
    // correction would be lost on the run after this one.
    EXPECT_NE(next.find("TF1.fr\ttf1.fr\tTF1\t+1\n"), std::string::npos);
    EXPECT_NE(next.find("itv1.uk\titv\n"), std::string::npos);
    const std::string fitted = ReadFile(dir_ / "fitted.xml");
    // One hour on from 202612240600 is 202612240700. The original has no zone and the shifted time
    // gets none.
    EXPECT_NE(fitted.find("<programme channel=\"tf1.fr\" start=\"202612240700\">"),
              std::string::npos);
    // Channel itv1.uk appears under the playlist's id itv and keeps its own display name, because
    // the added line has only two columns.
    EXPECT_NE(fitted.find("<channel id=\"itv\"><display-name>ITV</display-name></channel>"),
              std::string::npos);
  }
}

TEST_F(FitRun, AMapAloneReadsTheGuideOnlyToItsFirstProgramme) {
  // A gzip guide cut off far after its channel section: the map can be written, the guide
  // cannot.
  std::string guide = kGuide.substr(0, kGuide.find("</tv>"));
  // These programmes make the compressed file long, so that the cut below lands far behind the
  // last channel.
  for (int i = 0; i < 200000; ++i) {
    guide += "  <programme channel=\"x" + std::to_string(i) + "\" start=\"1\"/>\n";
  }
  WriteFile(dir_ / "long.xml", guide + "</tv>\n");
  ASSERT_EQ(std::system(("cd " + dir_.path() + " && gzip -c long.xml > whole.gz").c_str()), 0);
  const std::string whole = ReadFile(dir_ / "whole.gz");
  // The last 40 bytes cover the 8-byte gzip trailer and some of the compressed data before it. The
  // damage can be noticed only by a reader that gets to the end of the stream.
  WriteFile(dir_ / "cut.gz", whole.substr(0, whole.size() - 40));
  // Succeeds on the damaged file, which shows that the run stops reading once it has the channels.
  // Reading on to the end would make this exit with 1, as the run below does.
  const ToolResult map_only = Run({"cut.gz", "--playlist", "list.m3u", "--write-map", "used.map"});
  EXPECT_EQ(map_only.exit_status, 0) << map_only.err;
  // No guide is written, so nothing is left out and the report ends before the "Left out" line.
  EXPECT_EQ(map_only.out.substr(map_only.out.find("Matched")),
            kReport.substr(0, kReport.find("Left out")));
  EXPECT_EQ(ReadFile(dir_ / "used.map"), kWrittenMap);
  const ToolResult whole_guide =
      Run({"cut.gz", "--playlist", "list.m3u", "--output", "fitted.xml"});
  EXPECT_EQ(whole_guide.exit_status, 1);
  EXPECT_NE(whole_guide.err.find("00000041"), std::string::npos) << whole_guide.err;
  // The run had most of the guide in hand when it failed, yet no part of it may remain under the
  // output's name.
  EXPECT_FALSE(dir_.Snapshot().contains("fitted.xml"));
}

TEST_F(FitRun, InPlaceAndCompressedAsEveryRun) {
  // The -c option keeps guide.xml and writes the compressed copy beside it. The run then reads and
  // replaces that copy under one name.
  ASSERT_EQ(std::system(("cd " + dir_.path() + " && gzip -c guide.xml > guide.xml.gz").c_str()), 0);
  const ToolResult r = Run({"guide.xml.gz", "--playlist", "list.m3u", "--output", "guide.xml.gz"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Unpacking with the system's gzip proves that the result is still a gzip file and not plain
  // text under a .gz name.
  ASSERT_EQ(std::system(("cd " + dir_.path() + " && gzip -dc guide.xml.gz > back.xml").c_str()), 0);
  EXPECT_EQ(ReadFile(dir_ / "back.xml"), expected_);
}

TEST_F(FitRun, AChannelAfterTheProgrammesBeganIsMatchedOnItsOwn) {
  // late.uk has one programme before its channel element and one after. When the first goes by,
  // nothing yet ties that id to a playlist entry.
  WriteFile(dir_ / "late.xml",
            "<tv>\n<channel id=\"a\"/>\n<programme channel=\"a\"/>\n"
            "<programme channel=\"late.uk\" start=\"1\"/>\n"
            "<channel id=\"late.uk\"><display-name>L</display-name></channel>\n"
            "<programme channel=\"late.uk\" start=\"2\"/>\n</tv>\n");
  // The second entry has no tvg-id, and the channel's display name is L, so the name Late can meet
  // only the id late.uk. The match still counts as by name. Neither entry has an address line, and
  // both are counted all the same.
  WriteFile(dir_ / "late.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\n#EXTINF:-1,Late\n");
  const ToolResult r = Run({"late.xml", "--playlist", "late.m3u", "--output", "out.xml"});
  // The programme with start 1 is the one left out. The channel itself is written, hence 0
  // channels, and the last line tells why a matched channel lacks a programme.
  EXPECT_EQ(r.out,
            "Running...\r\n\r\nSource: late.xml\r\nDestination: out.xml\r\nPlaylist: late.m3u\r\n"
            "Matched 2 of 2 playlist entries: 1 by id, 0 by id ignoring case, 1 by name.\r\n"
            "Left out 0 channels and 1 programme.\r\n"
            "Matched after the programmes began: 1 channel; 1 of its programmes came before it "
            "and was left out.\r\n");
  // The late channel stays where it stood in the guide and takes the entry's name, Late for L.
  // Line ends come out as CRLF although the input has LF.
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            "<tv>\r\n<channel id=\"a\"/>\r\n<programme channel=\"a\"/>\r\n"
            "<channel id=\"late.uk\"><display-name>Late</display-name></channel>\r\n"
            "<programme channel=\"late.uk\" start=\"2\"/>\r\n</tv>\r\n");
  // The map written says what the run did: the late channel's line, no comment for it.
  ASSERT_EQ(
      Run({"late.xml", "--playlist", "late.m3u", "--write-map", "late.map", "--output", "out.xml"})
          .exit_status,
      0);
  const std::string map = ReadFile(dir_ / "late.map");
  // The text is compared from the first pair to the end of the file, so a "not in the guide"
  // comment left from before the late match would fail here.
  EXPECT_EQ(map.substr(map.find("a\ta")), "a\ta\nlate.uk\tlate.uk\tLate\n");
}

// Each case must end with status 2 and leave the directory untouched, including cases that name an
// output or map file and cases in place over the guide.
TEST_F(FitRun, BadPlaylistsAndOptionsAreRefusedAndNothingIsCreated) {
  // The upper-case name is deliberate in the expected text below: the messages show urls.txt in
  // lower case, while the file itself is found under the name as given.
  WriteFile(dir_ / "URLS.txt", "http://s/1\nhttp://s/2\n");
  WriteFile(dir_ / "expired.m3u", "#EXTM3U\r\n");
  WriteFile(dir_ / "other.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"nowhere\",Nowhere\nhttp://s/1\n");
  // Taken after the last input file is written, so whatever differs later was done by a run. It
  // serves for all cases, since none may change anything.
  const Files before = dir_.Snapshot();
  // `out` and `err` are the complete streams. The fit's refusals go to standard output after the
  // summary. Those of --list go to standard error and leave standard output empty, because that is
  // where its table would be.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string out, err;
  } cases[] = {
      {"a missing playlist",
       {"guide.xml", "--playlist", "none.m3u", "--output", "out.xml"},
       "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nPlaylist: none.m3u\r\n"
       "\r\nError: Playlist file does not exist\r\n",
       ""},
      {"no M3U lines",
       {"guide.xml", "--playlist", "URLS.txt", "--output", "out.xml"},
       "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nPlaylist: urls.txt\r\n"
       "\r\nError: urls.txt is not an M3U playlist\r\n",
       ""},
      {"a playlist of no entry, in place",
       {"guide.xml", "--playlist", "expired.m3u", "--output", "guide.xml"},
       "Running...\r\n\r\nSource: guide.xml\r\nDestination: guide.xml\r\nPlaylist: "
       "expired.m3u\r\n\r\nError: expired.m3u has no entries\r\n",
       ""},
      {"a playlist of no entry, for the map alone",
       {"guide.xml", "--playlist", "expired.m3u", "--write-map", "w.map"},
       "Running...\r\n\r\nSource: guide.xml\r\nPlaylist: expired.m3u\r\nWrite map: "
       "w.map\r\n\r\nError: expired.m3u has no entries\r\n",
       ""},
      {"no entry matched, in place",
       {"guide.xml", "--playlist", "other.m3u", "--output", "guide.xml"},
       "Running...\r\n\r\nSource: guide.xml\r\nDestination: guide.xml\r\nPlaylist: "
       "other.m3u\r\n\r\nError: no entry of other.m3u matched a channel of the guide\r\n",
       ""},
      {"no entry matched, to a new file",
       {"guide.xml", "--playlist", "other.m3u", "--threads", "1", "--write-map", "w.map",
        "--output", "out.xml"},
       "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nPlaylist: "
       "other.m3u\r\nWrite map: w.map\r\n\r\nError: no entry of other.m3u matched a channel of the "
       "guide\r\n",
       ""},
      {"a missing map",
       {"guide.xml", "--playlist", "list.m3u", "--map", "none.map", "--output", "out.xml"},
       Summary("out.xml", "Map: none.map\r\n") + "\r\nError: Map file does not exist\r\n",
       ""},
      {"with --from",
       {"guide.xml", "--playlist", "list.m3u", "--from", "a", "--output", "out.xml"},
       Summary("out.xml") +
           "\r\nError: --playlist cannot be combined with --from, --to or --display\r\n",
       ""},
      {"neither output nor map",
       {"guide.xml", "--playlist", "list.m3u"},
       Summary("") + kFitUsage,
       ""},
      {"--write-map without a playlist",
       {"guide.xml", "--map", "expected.map", "--write-map", "w.map", "--output", "out.xml"},
       "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nMap: expected.map\r\n"
       "\r\nError: --write-map needs --playlist\r\n",
       ""},
      {"--list with an output",
       {"guide.xml", "--list", "--output", "out.xml"},
       "",
       "Error: --list takes the guide alone\r\n"},
      {"--list of a missing guide",
       {"none.xml", "--list"},
       "",
       "Error: Source file does not exist\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = Run(c.arguments);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, 2);
    // Checked after every case, so a stray file is blamed on the case that left it.
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

TEST_F(FitRun, PlaylistLinesMayEndInCrAlone) {
  std::string playlist = kPlaylist;
  // Erases the LF of each CRLF pair and searches on from the same place. The CR that remains no
  // longer has an LF behind it, so it is not found twice.
  for (size_t at = playlist.find("\r\n"); at != std::string::npos; at = playlist.find("\r\n", at)) {
    playlist.erase(at + 1, 1);
  }
  // Replaces the playlist from SetUp, which lets the usual summary and report serve for the
  // comparison.
  WriteFile(dir_ / "list.m3u", playlist);
  const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--output", "fitted.xml"});
  EXPECT_EQ(r.out, Summary("fitted.xml") + kReport);
  EXPECT_EQ(ReadFile(dir_ / "fitted.xml"), expected_);
}

// The counterpart of the "no entry matched" cases above: those asked for a guide and were refused
// with nothing created. With the map as the only output the run succeeds, and the map lists the
// entries that found no channel.
TEST_F(FitRun, AMapWrittenWhereNothingMatchedIsStillWrittenForReview) {
  WriteFile(dir_ / "other.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"nowhere\",Nowhere\n");
  const ToolResult r = Run({"guide.xml", "--playlist", "other.m3u", "--write-map", "w.map"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(ReadFile(dir_ / "w.map").find("# not in the guide: Nowhere (tvg-id nowhere)\n"),
            std::string::npos);
}

// An entry without tvg-id before one with it, both for one channel: the written map holds the
// pair once, and fed back it gives the same guide.
TEST_F(FitRun, AnEntryByNameBeforeOneByIdWritesAMapTheNextRunTakes) {
  // The first entry matches bbc1.uk by name and the second by id, so both lead to the same OLD ID
  // and NEW ID.
  WriteFile(dir_ / "two.m3u",
            "#EXTM3U\n#EXTINF:-1,BBC One\nhttp://s/1\n#EXTINF:-1 tvg-id=\"bbc1.uk\",BBC One\n"
            "http://s/2\n");
  ASSERT_EQ(
      Run({"guide.xml", "--playlist", "two.m3u", "--write-map", "two.map", "--output", "first.xml"})
          .exit_status,
      0);
  const ToolResult r = Run({"guide.xml", "--playlist", "two.m3u", "--map", "two.map", "--write-map",
                            "again.map", "--output", "again.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir_ / "again.xml"), ReadFile(dir_ / "first.xml"));
  // The second run reads two.map and must write the same bytes, so the pair is neither repeated
  // nor changed by the round trip.
  EXPECT_EQ(ReadFile(dir_ / "again.map"), ReadFile(dir_ / "two.map"));
}

// Every output is planned and created before any file is touched: a refusal for one of them
// leaves every file as it was, and two outputs of one run never share a temporary file.
TEST_F(FitRun, EveryOutputIsPlannedBeforeAnyFileIsTouched) {
  WriteFile(dir_ / "out.xml", "earlier guide");
  WriteFile(dir_ / "used.map", "earlier map");
  // These are the temporary names of used.map and out.xml. Blocking each in turn shows that the
  // refusal does not depend on which output is prepared first.
  for (const char* in_the_way : {"used.~tm", "out.~tm"}) {
    SCOPED_TRACE(in_the_way);
    // A directory cannot be a leftover temporary file, so the tool must refuse the name and not
    // clear it.
    ASSERT_EQ(mkdir((dir_ / in_the_way).c_str(), 0755), 0);
    // Taken inside the loop because it has to include the directory just made.
    const Files before = dir_.Snapshot();
    const ToolResult r = Run(
        {"guide.xml", "--playlist", "list.m3u", "--write-map", "used.map", "--output", "out.xml"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.out.find("Error: " + std::string(in_the_way) + " is in the way"), std::string::npos)
        << r.out;
    // Covers the output that was not blocked too: with out.~tm in the way, the earlier used.map
    // must still have its old text, and no temporary file of its own may remain.
    EXPECT_EQ(dir_.Snapshot(), before);
    // rmdir takes only an empty directory, so this also fails if the run put something inside. It
    // clears the way for the next round.
    ASSERT_EQ(rmdir((dir_ / in_the_way).c_str()), 0);
  }
  // Replacing the last extension turns both fitted.tsv and fitted.xml into fitted.~tm, so the two
  // outputs need different temporary names. With a shared one, the map and the guide would
  // overwrite each other.
  const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--write-map", "fitted.tsv",
                            "--output", "fitted.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "fitted.xml"), expected_);
  EXPECT_EQ(ReadFile(dir_ / "fitted.tsv"), kWrittenMap);
  EXPECT_FALSE(dir_.Snapshot().contains("fitted.~tm"));
  EXPECT_FALSE(dir_.Snapshot().contains("fitted.tsv.~tm"));
}

// Naming an input as the map's target ends with status 1 and a coded report on standard error,
// unlike the option refusals, which end with 2 and print to standard output.
TEST_F(FitRun, AMapIsNeverWrittenOverTheGuideOrThePlaylist) {
  const Files before = dir_.Snapshot();
  for (const char* target : {"guide.xml", "list.m3u"}) {
    SCOPED_TRACE(target);
    const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--write-map", target});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("00000031"), std::string::npos) << r.err;
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

// Rows come in the order in which ids first appear. Channel a has two programmes, 1 to 2 and 3 to
// 4, so its first start is 1 and its last stop is 4. The id orphan is known only from a programme,
// so it has no stop and no names. b&c has a channel but no programme. Several names are joined
// with " | ", and entities are decoded.
const std::string kListed =
    "id\tprogrammes\tfirst start\tlast stop\tdisplay names\r\n"
    "a\t2\t1\t4\tA | A One\r\n"
    "orphan\t1\t5\t\t\r\n"
    "b&c\t0\t\t\tB & C\r\n";

// Both layouts hold the same channels and programmes, so one expected table serves for both. In
// the second, tags break across lines and a comment contains a channel x that must not be listed.
TEST(ListRun, ListsTheChannelsOfEveryLayoutAndCompressedGuides) {
  ScratchDirectory dir;
  const struct {
    const char* name;
    std::string guide;
  } layouts[] = {
      {"one element a line",
       "<tv>\n<channel id=\"a\">\n<display-name>A</display-name>\n"
       "<display-name lang=\"en\">A One</display-name>\n</channel>\n"
       "<programme start=\"1\" stop=\"2\" channel=\"a\"/>\n"
       "<programme channel=\"orphan\" start=\"5\"/>\n"
       "<programme start=\"3\" stop=\"4\" channel=\"a\">\n<title>T</title>\n</programme>\n"
       "<channel id=\"b&amp;c\"><display-name>B &amp; C</display-name></channel>\n</tv>\n"},
      {"one line, split tags, a comment",
       "<tv><!-- <channel id=\"x\"/> --><channel\n id='a'><display-name>A</display-name>"
       "<display-name\n lang=\"en\">A One</display-name></channel><programme start=\"1\" "
       "stop=\"2\"\n channel=\"a\"/><programme channel=\"orphan\" start=\"5\"/><programme "
       "start=\"3\" stop=\"4\" channel=\"a\"/><channel id=\"b&amp;c\"><display-name>B &amp; "
       "C</display-name></channel></tv>"},
  };
  for (const auto& layout : layouts) {
    WriteFile(dir / "guide.xml", layout.guide);
    // Both commands use -c, so guide.xml survives and all three files exist for the loop below.
    // The redirections overwrite the copies made for the previous layout.
    ASSERT_EQ(std::system(("cd " + dir.path() +
                           " && gzip -c guide.xml > guide.gz && xz -c guide.xml > guide.xz")
                              .c_str()),
              0);
    for (const char* file : {"guide.xml", "guide.gz", "guide.xz"}) {
      SCOPED_TRACE(std::string(layout.name) + ", " + file);
      const ToolResult r = RunTool({file, "--list"}, In(dir.path()));
      EXPECT_EQ(r.out, kListed);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
    }
  }
  {
    SCOPED_TRACE("from standard input");
    // The heading without rows is what an input with no channels gives, and it is no error. The
    // upper-case spelling shows that the option's case does not matter.
    const ToolResult r = RunTool({"-", "--LIST"}, In(dir.path()));
    EXPECT_EQ(r.out, "id\tprogrammes\tfirst start\tlast stop\tdisplay names\r\n");
    EXPECT_EQ(r.exit_status, 0);
  }
}

// A playlist's tvg-shift moves its channel's times in the written guide; a bad one is told.
TEST_F(FitRun, ATvgShiftMovesTheChannelsTimes) {
  // One shift is a number with a fraction and the other is no number at all. The entry with the
  // bad one must still be matched, with its times unchanged.
  WriteFile(dir_ / "list.m3u",
            "#EXTM3U\n"
            "#EXTINF:-1 tvg-id=\"bbc1.uk\" tvg-shift=\"+1.5\",BBC One\nhttp://s/1\n"
            "#EXTINF:-1 tvg-id=\"cnn.us\" tvg-shift=\"later\",CNN\nhttp://s/2\n");
  const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The bad shift is counted and the run still ends with 0. Two of the seven channels are matched,
  // so five channels and their five programmes are left out.
  EXPECT_EQ(r.out, Summary("out.xml") +
                       "Matched 2 of 2 playlist entries: 2 by id, 0 by id ignoring case, 0 by "
                       "name.\r\n"
                       "Not shifted: 1 entry with a bad tvg-shift.\r\n"
                       "Left out 5 channels and 5 programmes.\r\n");
  const std::string out = ReadFile(dir_ / "out.xml");
  // An hour and a half on from 0600 is 0730. The clock digits move and the zone +0000 stays as it
  // was.
  EXPECT_NE(out.find("<programme channel=\"bbc1.uk\" start=\"202612240730 +0000\">"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<programme channel=\"cnn.us\" start=\"202612240600\">"), std::string::npos);
}

// The playlist written back, byte for byte but for the tvg-ids that make each matched pair work:
// with a guide written, the channel's id there (only entries without a tvg-id change); without
// one, the id of the matched channel in the guide as it is.
TEST_F(FitRun, ThePlaylistIsWrittenBackWithTheIdsThatMakeEachPairWork) {
  // Applies the edits in turn, each to the first place its text occurs. `text` is a copy, so
  // kPlaylist is not changed. A `from` that is not there makes replace throw std::out_of_range, so
  // a mistyped edit cannot pass unnoticed.
  const auto with = [](std::string text,
                       const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) text.replace(text.find(from), from.size(), to);
    return text;
  };
  {
    SCOPED_TRACE("with the guide written");
    const ToolResult r = Run({"guide.xml", "--playlist", "list.m3u", "--write-playlist",
                              "fitted.m3u", "--output", "out.xml"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, Summary("out.xml", "Write playlist: fitted.m3u\r\n") + kReport);
    // The written guide has channels under bbc1.hd, tf1.fr and A&E.US, so those entries already
    // work. Only the CNN entry gains a tvg-id. The ITV and Sky News entries found no match and
    // keep theirs.
    EXPECT_EQ(
        ReadFile(dir_ / "fitted.m3u"),
        with(kPlaylist, {{"#EXTINF:-1 group-title", "#EXTINF:-1 tvg-id=\"cnn.us\" group-title"}}));
    EXPECT_EQ(ReadFile(dir_ / "list.m3u"), kPlaylist);
  }
  {
    SCOPED_TRACE("without a guide: the playlist fitted to the guide as it is");
    const ToolResult r =
        Run({"guide.xml", "--playlist", "list.m3u", "--write-playlist", "fitted.m3u"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Here the guide keeps its own ids, so the playlist has to follow: the clone points to
    // bbc1.uk, and the two ids that differ in case take the guide's spelling. The id a&e.us is
    // written plain, not escaped as in the guide.
    EXPECT_EQ(
        ReadFile(dir_ / "fitted.m3u"),
        with(kPlaylist, {{"tvg-id=\"bbc1.hd\"", "tvg-id=\"bbc1.uk\""},
                         {"tvg-id=\"tf1.fr\"", "tvg-id=\"TF1.fr\""},
                         {"tvg-id=\"A&E.US\"", "tvg-id=\"a&e.us\""},
                         {"#EXTINF:-1 group-title", "#EXTINF:-1 tvg-id=\"cnn.us\" group-title"}}));
  }
  {
    SCOPED_TRACE("refusals");
    const Files before = dir_.Snapshot();
    // There is no file named x, yet the message is about the option, so the combination is refused
    // before the map is looked for.
    ToolResult r =
        Run({"guide.xml", "--map", "x", "--write-playlist", "p.m3u", "--output", "o.xml"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.out.find("Error: --write-playlist needs --playlist"), std::string::npos) << r.out;
    r = Run(
        {"guide.xml", "--playlist", "list.m3u", "--write-playlist", "o.xml", "--output", "o.xml"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.out.find("Error: --write-playlist names the same file as another output"),
              std::string::npos)
        << r.out;
    r = Run({"guide.xml", "--playlist", "list.m3u", "--write-playlist", "list.m3u"});
    // Writing over an input is status 1, as for the map above, while the two wrong combinations of
    // options before it are status 2.
    EXPECT_EQ(r.exit_status, 1);
    r = Run({"guide.xml", "--playlist", "list.m3u", "--map", "expected.map", "--write-playlist",
             "expected.map"});
    EXPECT_EQ(r.exit_status, 1) << "never over the map";
    // One check covers the four refusals, since none of them may create or change a file.
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

}  // namespace

// Every output of a run is whole before any takes a file's place, the guide last: a written map
// or playlist that cannot be written leaves the previous guide, map and playlist as they were,
// and the report names the file.
TEST_F(FitRun, AnOutputThatFailsLeavesEveryFileAsItWasAndIsNamed) {
  // `outputs` goes between the playlist and --output. `fault` is handed to the test runner for the
  // failure that no device can supply. On Linux, a write to /dev/full fails with "no space left",
  // which is error 28. In the second case the playlist could have been written, yet it must keep
  // its old text because the map failed.
  const struct {
    const char* name;
    std::vector<std::string> outputs;
    std::string fault;
    std::string report;
  } cases[] = {
      {"the playlist on a full disk",
       {"--write-playlist", "/dev/full"},
       "",
       "Error: cannot write /dev/full: no space left on device (I/O error 28)\r\n"},
      {"the map on a full disk",
       {"--write-map", "/dev/full", "--write-playlist", "new.m3u"},
       "",
       "Error: cannot write /dev/full: no space left on device (I/O error 28)\r\n"},
      {"the playlist's rename",
       {"--write-playlist", "new.m3u", "--write-map", "new.map"},
       "rename:1:5",
       "Error: cannot write new.map: input/output error (I/O error 5)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that every case starts from the same known contents and does
    // not depend on the one before.
    WriteFile(dir_ / "out.xml", "the previous guide\n");
    WriteFile(dir_ / "new.m3u", "the previous playlist\n");
    WriteFile(dir_ / "new.map", "the previous map\n");
    std::vector<std::string> arguments = {"guide.xml", "--playlist", "list.m3u"};
    arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
    arguments.insert(arguments.end(), {"--output", "out.xml"});
    ToolOptions options = In(dir_.path());
    options.fault = c.fault;
    const ToolResult r = RunTool(arguments, options);
    EXPECT_EQ(r.exit_status, 1);
    // The whole of standard error, so the file named in it has to be the one that failed.
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(ReadFile(dir_ / "out.xml"), "the previous guide\n");
    EXPECT_EQ(ReadFile(dir_ / "new.m3u"), "the previous playlist\n");
    EXPECT_EQ(ReadFile(dir_ / "new.map"), "the previous map\n");
    // new.m3u and new.map lead to the same temporary name, so two names cover the three files
    // checked above.
    for (const char* temporary : {"out.~tm", "new.~tm"}) {
      EXPECT_FALSE(std::filesystem::exists(dir_ / temporary)) << temporary;
    }
  }
}

// A fit on workers over a long guide whose channels come late, between the programmes, some
// before a 0x1A that ends it: the workers pass pieces by a map that the run's late channels
// never change under them, and the result is byte for byte that of one thread. (Run under
// ThreadSanitizer in CI.)
TEST(FitOnWorkers, LateChannelsAndAnEndMarkGiveWhatOneThreadGives) {
  ScratchDirectory dir;
  std::string guide = "<tv>\n<channel id=\"a\"><display-name>A</display-name></channel>\n";
  const int programmes = 90000;
  for (int i = 0; i < programmes; ++i) {
    // Comes true at i = 7000, 22000, 37000, 52000, 67000 and 82000, which gives the channels
    // late0.uk to late5.uk.
    if (i % 15000 == 7000) {  // a late channel every few pieces
      const std::string id = "late" + std::to_string(i / 15000) + ".uk";
      guide += "<channel id=\"" + id + "\"><display-name>Late " + std::to_string(i / 15000) +
               "</display-name></channel>\n";
    }
    // A third of the programmes belong to the channel known from the start, a third to the late
    // channel of their block and a third to an id the playlist lacks. In the first block, those of
    // late0.uk before i = 7000 come ahead of their channel, so both sides of a late match occur.
    const std::string channel = i % 3 == 0   ? "a"
                                : i % 3 == 1 ? "late" + std::to_string(i / 15000) + ".uk"
                                             : "other";
    // The day runs from 1 to 9, so it stays one digit and the start keeps its 14 digits.
    guide += "<programme start=\"2027010" + std::to_string(1 + i % 9) +
             "000000 +0000\" channel=\"" + channel + "\"><title>P " + std::to_string(i) +
             "</title></programme>\n";
  }
  const std::string whole = guide + "</tv>\n";
  // The mark ends the guide at the start of a line, four fifths in, with nothing after it.
  const std::string marked = guide.substr(0, guide.find('\n', guide.size() * 4 / 5) + 1) + "\x1a";
  std::string playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://s/a\n";
  // These entries have no tvg-id, so they can match only by name, and only once the late channel
  // has been read.
  for (int k = 0; k < 6; ++k) {
    playlist += "#EXTINF:-1,Late " + std::to_string(k) + "\nhttp://s/" + std::to_string(k) + "\n";
  }
  WriteFile(dir / "list.m3u", playlist);
  // Guards the test itself: a guide that became too short would no longer be divided among workers
  // in many pieces, and the comparison would show little.
  ASSERT_GT(whole.size(), size_t{6} << 20);
  // Pointers, so that the address tells below which of the two texts is being run.
  for (const std::string* text : {&whole, &marked}) {
    SCOPED_TRACE(text == &whole ? "whole" : "with a 0x1A");
    WriteFile(dir / "guide.xml", *text);
    ToolResult results[2];
    std::string outputs[2];
    for (int t = 0; t < 2; ++t) {
      results[t] = RunTool({"guide.xml", "--playlist", "list.m3u", "--threads", t == 0 ? "1" : "8",
                            "--output", "out.xml"},
                           In(dir.path()));
      // Read at once, because the second run writes to the same name.
      outputs[t] = ReadFile(dir / "out.xml");
    }
    EXPECT_EQ(results[0].exit_status, 0) << results[0].err;
    // The cut at four fifths falls near programme 72000. The channel that would follow at 82000 is
    // gone, so five late channels are matched instead of six.
    EXPECT_NE(
        results[0].out.find(text == &whole ? "Matched after the programmes began: 6 channels"
                                           : "Matched after the programmes began: 5 channels"),
        std::string::npos)
        << results[0].out;
    // The run on one thread is the yardstick, already checked for status and count above. The run
    // on eight must then agree in both streams, the status and the guide.
    EXPECT_EQ(results[1].out, results[0].out);
    EXPECT_EQ(results[1].err, results[0].err);
    EXPECT_EQ(results[1].exit_status, results[0].exit_status);
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}
