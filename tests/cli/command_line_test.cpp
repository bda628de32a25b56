#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NormalizeArgument, StripsOneApostropheAtEachEndAndFoldsOnlyAsciiWhenAsked) {
  const std::string long_value = "'" + std::string(300, 'v') + "'";
  struct Case {
    std::string in;
    bool lower;
    std::string out;
  } cases[] = {
      {"abc", false, "abc"},
      {"'abc'", false, "abc"},
      {"'abc", false, "abc"},
      {"abc'", false, "abc"},
      {"'", false, ""},
      {"''", false, ""},
      {"'''", false, "'"},
      {"\"abc\"", false, "\"abc\""},  // double quotes are not touched
      {"'ABC'", false, "ABC"},
      {"'C:\\Out.XML'", true, "c:\\out.xml"},
      {"MiXeD\xC4\xD6.Xml", true, "mixed\xC4\xD6.xml"},  // bytes above 0x7F are kept
      {"'New Name'", false, "New Name"},
      // After a leading apostrophe only 255 bytes are kept; a trailing one among them goes too.
      {long_value, false, std::string(255, 'v')},
      {"'" + std::string(254, 'v') + "'", false, std::string(254, 'v')},
      {"'" + std::string(255, 'v') + "'", false, std::string(255, 'v')},
      {std::string(300, 'v') + "'", false, std::string(300, 'v')},  // no leading: no cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeArgument(c.in, c.lower), c.out);
  }
}

struct Expected {
  std::string source, destination, from, to, display;
  std::string source_file, destination_file;
};

TEST(SplitCommandLine, SplitsOneStringByTheToolsOwnRules) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string line;
    Words want;
  } cases[] = {
      {"tunemender a b", {"a", "b"}},
      {"\"C:\\Program Files\\tunemender.exe\" in.xml", {"in.xml"}},
      {"tm   a\t\tb\r\nc\x01\x1f"
       "d",
       {"a", "b", "c", "d"}},  // every byte 1 to 32 separates
      {"tm a\xa0"
       "b \x7f",
       {"a\xa0"
        "b",
        "\x7f"}},                                       // 127 and 160 do not
      {"tm --display \"\" New", {"--display", "New"}},  // "" between arguments: no argument
      {"tm \"\" \"\" a \"\"", {"a"}},
      {"tm a\"\"b", {"ab"}},  // quotes in mid-argument
      {"tm \"New Name\"", {"New Name"}},
      {"tm Ne\"w Na\"me x", {"New Name", "x"}},
      {"tm \"a\"\"b\"", {"ab"}},
      {"tm \"tab\there\"", {"tab\there"}},
      {"tm a\\\"b c\" d", {"a\\b c", "d"}},  // a backslash before a quote is a plain byte
      {"tm C:\\dir\\ x", {"C:\\dir\\", "x"}},
      {"tm \"unterminated x y", {"unterminated x y"}},
      {"tm a \"\"\"", {"a"}},  // a lone quote at the end makes an empty word: the list ends
      {std::string("tm a\0b c", 8), {"a"}},  // byte 0 ends the line
      {"tm", {}},
      {"", {}},
      {"  \"\"  ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    EXPECT_EQ(SplitCommandLine(c.line), c.want);
  }
}

TEST(ScanArguments, FillsTheSettingsAsTheOptionTableSays) {
  struct Case {
    std::vector<std::string_view> args;
    Expected want;
  } cases[] = {
      {{"in.xml", "--from", "A", "--to", "B", "--output", "out.xml"},
       {"in.xml", "out.xml", "A", "B", "", "in.xml", "out.xml"}},
      {{"--output", "OUT.XML", "--to", "B", "--from", "A", "IN.XML"},
       {"in.xml", "out.xml", "A", "B", "", "IN.XML", "OUT.XML"}},
      // The last value given wins; so does the last source path.
      {{"one.xml", "two.xml", "--to", "B", "--to", "C"},
       {"two.xml", "", "", "C", "", "two.xml", ""}},
      // An option as the last argument gives an empty field.
      {{"in.xml", "--from"}, {"in.xml", "", "", "", "", "in.xml", ""}},
      // Options match as prefixes in any letter case; what follows the prefix is dropped.
      {{"--OUTPUT", "o", "--outputfile", "p", "--output=x", "q"}, {"", "q", "", "", "", "", "q"}},
      {{"--tomorrow", "T", "--FROMAGE", "F", "--Display-Name", "D"},
       {"", "", "F", "T", "D", "", ""}},
      // The argument after an option is its value even when it looks like an option.
      {{"--from", "--to", "B"}, {"b", "", "--to", "", "", "B", ""}},
      // Too short for any option: taken as the source path.
      {{"--out"}, {"--out", "", "", "", "", "--out", ""}},
      {{"--"}, {"--", "", "", "", "", "--", ""}},
      {{"-x"}, {"-x", "", "", "", "", "-x", ""}},
      // Apostrophes: stripped; identifiers and name keep their case, paths are folded.
      {{"--from", "'ABC'", "--display", "'New Name'", "--output", "'C:\\Out.XML'"},
       {"", "c:\\out.xml", "ABC", "", "New Name", "", "C:\\Out.XML"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (auto a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const RunSettings s = ScanArguments(c.args);
    EXPECT_EQ(s.SourcePath, c.want.source);
    EXPECT_EQ(s.DestinationPath, c.want.destination);
    EXPECT_EQ(s.FromId, c.want.from);
    EXPECT_EQ(s.ToId, c.want.to);
    EXPECT_EQ(s.DisplayName, c.want.display);
    EXPECT_EQ(s.SourceFile, c.want.source_file);
    EXPECT_EQ(s.DestinationFile, c.want.destination_file);
  }
}

TEST(ScanArguments, TakesTheMapAsAFifthOptionAfterTheOtherFour) {
  struct Case {
    std::vector<std::string_view> args;
    std::string map_path, map_file, source;
    bool channel_option_given;
  } cases[] = {
      {{"in.xml", "--map", "Map.TSV"}, "map.tsv", "Map.TSV", "in.xml", false},
      {{"--MAP", "a", "--mapping", "b", "--Map=x", "C"}, "c", "C", "", false},  // last one wins
      {{"--map", "'My Map.tsv'"}, "my map.tsv", "My Map.tsv", "", false},
      {{"--map", "''"}, "", "", "", false},  // empty: no map run
      {{"--map"}, "", "", "", false},
      {{"--ma", "x"}, "", "", "x", false},  // too short: a source path
      {{"--map", "m", "--to", "B"}, "m", "m", "", true},
      {{"--map", "m", "--display", ""}, "m", "m", "", true},  // given, even when empty
      {{"--map", "--from"}, "--from", "--from", "", false},   // the value, not an option
  };
  for (const Case& c : cases) {
    std::string trace;
    for (auto a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const RunSettings s = ScanArguments(c.args);
    EXPECT_EQ(s.MapPath, c.map_path);
    EXPECT_EQ(s.MapFile, c.map_file);
    EXPECT_EQ(s.SourcePath, c.source);
    EXPECT_EQ(s.ChannelOptionGiven, c.channel_option_given);
  }
}

TEST(ScanArguments, TakesThePlaylistTheMapToWriteAndTheListFlag) {
  const std::vector<std::string_view> args = {"In.xml",  "--PLAYLIST", "My.M3U",     "--write-map",
                                              "Out.Map", "--lis",      "--list-all", "--only"};
  const RunSettings s = ScanArguments(args);
  EXPECT_EQ(s.PlaylistPath, "my.m3u");
  EXPECT_EQ(s.PlaylistFile, "My.M3U");
  EXPECT_EQ(s.WriteMapPath, "out.map");
  EXPECT_EQ(s.WriteMapFile, "Out.Map");
  EXPECT_TRUE(s.List);                // --list-all begins with --list; --lis does not
  EXPECT_EQ(s.SourcePath, "--only");  // the last path given: --only is not --only-mapped
  EXPECT_FALSE(s.OnlyMapped);
}

TEST(FitSummaryText, ShowsWhatIsGivenAndNoEmptyLine) {
  RunSettings s;
  s.SourcePath = "in.xml";
  s.PlaylistPath = "list.m3u";
  EXPECT_EQ(FitSummaryText(s), "Source: in.xml\r\nPlaylist: list.m3u\r\n");
  s.MapPath = "fix.map";
  s.WriteMapPath = "new.map";
  EXPECT_EQ(FitSummaryText(s),
            "Source: in.xml\r\nPlaylist: list.m3u\r\nMap: fix.map\r\nWrite map: new.map\r\n");
  s.DestinationPath = "out.xml";
  EXPECT_EQ(FitSummaryText(s),
            "Source: in.xml\r\nDestination: out.xml\r\nPlaylist: list.m3u\r\nMap: "
            "fix.map\r\nWrite map: new.map\r\n");
}

TEST(MapSummaryText, AMapRunShowsTheSourceTheDestinationAndTheMap) {
  RunSettings s;
  s.SourcePath = "in.xml";
  s.DestinationPath = "out.xml";
  s.MapPath = "map.tsv";
  s.FromId = "ignored";
  EXPECT_EQ(MapSummaryText(s), "Source: in.xml\r\nDestination: out.xml\r\nMap: map.tsv\r\n");
}

TEST(ChannelSummaryText, ShowsEachFieldAfterItsLabelAndKeepsTheLabelOfAnEmptyField) {
  RunSettings s;
  s.SourcePath = "in.xml";
  s.DestinationPath = "out.xml";
  s.FromId = "A";
  EXPECT_EQ(ChannelSummaryText(s),
            "Source: in.xml\r\nDestination: out.xml\r\nfrom: A\r\nto: \r\nDisplayName: \r\n");
}

}  // namespace

namespace {

// Each screen of the help fits 80 by 24 (79 columns, so a terminal never wraps it); the first
// names every form, option and flag, the second tells every option of the runs that write a
// guide.
void ExpectOneScreen(const std::string& help) {
  size_t lines = 0;
  for (size_t at = 0, end; (end = help.find("\r\n", at)) != std::string::npos; at = end + 2) {
    ++lines;
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
  EXPECT_LE(lines, 23u);
}

TEST(HelpText, FitsOneScreenAndNamesEveryOption) {
  const std::string help = HelpText();
  ExpectOneScreen(help);
  for (const char* word : {"--from",      "--to",           "--display",
                           "--output",    "--map",          "--only-mapped",
                           "--playlist",  "--write-map",    "--write-playlist",
                           "--list",      "--merge",        "--days",
                           "--past-days", "--now",          "--drop",
                           "--fill",      "--help options", " - ",
                           ".~tm",        "Exit status",    "man tunemender",
                           "prefix"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  const std::string options = OptionsHelpText();
  ExpectOneScreen(options);
  for (const char* word :
       {"--days N", "--past-days N", "--now TIME", "--drop NAME", "--fill HOURS", "--only-mapped",
        "--write-map", "--write-playlist", "tvg-shift", "--merge", "--threads", "repair"}) {
    EXPECT_NE(options.find(word), std::string::npos) << word;
  }
  std::vector<std::string_view> asked = {"--help", "options"};
  EXPECT_TRUE(AsksForOptionsHelp(asked));
  asked[1] = "x";
  EXPECT_FALSE(AsksForOptionsHelp(asked));
}

}  // namespace
