// Merge runs of the built tool, end to end: the worked example of the README, every check with
// its message and exit status, in place over a merged guide, through a map, from standard input,
// and the guides that are refused, end early or are cut short.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

using Files = std::map<std::string, std::string>;

// Builds the heading the tool prints before its report. Every line ends in CRLF, the Merge lines
// keep the order of the arguments, and the Map line appears only when a map is given, whereas
// Destination is printed even when empty, as the case without --output expects.
std::string Summary(const std::string& source, const std::vector<std::string>& merged,
                    const std::string& destination, const std::string& map = "") {
  std::string text = "Running...\r\n\r\nSource: " + source + "\r\n";
  for (const std::string& name : merged) text += "Merge: " + name + "\r\n";
  text += "Destination: " + destination + "\r\n";
  if (!map.empty()) text += "Map: " + map + "\r\n";
  return text;
}

// The guide of highest priority in these tests. Its A1 runs from 06:00 to 07:00 and leaves the
// next hour free for the second guide.
const std::string kFirst =
    "<tv>\n"
    "  <channel id=\"a\"><display-name>A</display-name></channel>\n"
    "  <programme channel=\"a\" start=\"202701010600\" "
    "stop=\"202701010700\"><title>A1</title></programme>\n"
    "</tv>\n";
// Shares channel a with the first guide under another display name, and adds channel b. A2 starts
// at 07:00, the minute A1 stops, so it touches A1 without overlapping and must be kept.
const std::string kSecond =
    "<tv>\n"
    "  <channel id=\"a\"><display-name>A too</display-name></channel>\n"
    "  <channel id=\"b\"><display-name>B</display-name></channel>\n"
    "  <programme channel=\"a\" start=\"202701010700\" "
    "stop=\"202701010800\"><title>A2</title></programme>\n"
    "  <programme channel=\"b\" start=\"202701010600\" "
    "stop=\"202701010700\"><title>B1</title></programme>\n"
    "</tv>\n";
// What first and second give together: channel a keeps the first guide's element, so "A too" is
// nowhere, and all three programmes stay. The inputs have LF line ends and the output has CRLF,
// hence the conversion.
const std::string kMerged = WithCrLf(
    "<tv>\n"
    "  <channel id=\"a\"><display-name>A</display-name></channel>\n"
    "  <channel id=\"b\"><display-name>B</display-name></channel>\n"
    "  <programme channel=\"a\" start=\"202701010600\" "
    "stop=\"202701010700\"><title>A1</title></programme>\n"
    "  <programme channel=\"a\" start=\"202701010700\" "
    "stop=\"202701010800\"><title>A2</title></programme>\n"
    "  <programme channel=\"b\" start=\"202701010600\" "
    "stop=\"202701010700\"><title>B1</title></programme>\n"
    "</tv>\n");
// Counts what each guide contributed, not what it holds: second.xml has two channels, but a was
// already there, so it is credited with b alone. With nothing dropped, the "left out" clause is
// absent.
const std::string kReport =
    "From first.xml: 1 channel, 1 programme.\r\nFrom second.xml: 1 channel, 2 programmes.\r\n";

// GoogleTest makes a new fixture object for each test, so each one starts with its own directory
// holding the two small guides, and may overwrite or compress them freely.
class MergeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "first.xml", kFirst);
    WriteFile(dir_ / "second.xml", kSecond);
  }
  // Runs the tool from within the scratch directory, so tests pass bare file names and find the
  // same bare names in the console text.
  ToolResult Run(const std::vector<std::string>& arguments) {
    return RunTool(arguments, In(dir_.path()));
  }
  // For steps that need a shell, such as gzip or redirection. The cd comes first, so redirected
  // files land in the scratch directory too, and a failed cd keeps the command from running
  // elsewhere. True means exit status 0. The path stands in single quotes, so it must not contain
  // one.
  bool Shell(const std::string& command) {
    return std::system(("cd '" + dir_.path() + "' && " + command).c_str()) == 0;
  }
  ScratchDirectory dir_;
};

// The README's example: the community guide fills the provider's gap, its overlapping and
// repeated programmes (the repeat written in another zone) are left out, its new channel comes.
TEST_F(MergeRun, TheWorkedExampleOfTheReadme) {
  const std::string examples = EXAMPLES_DIR;
  const ToolResult r = Run({examples + "/merge/provider.xml", "--merge",
                            examples + "/merge/community.xml", "--output", "merged.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The paths as shown, lower-cased, wherever the checkout lies.
  const std::string provider = AsShown(examples + "/merge/provider.xml");
  const std::string community = AsShown(examples + "/merge/community.xml");
  EXPECT_EQ(r.out, Summary(provider, {community}, "merged.xml") + "From " + provider +
                       ": 2 channels, 3 programmes.\r\nFrom " + community +
                       ": 1 channel, 2 programmes; 1 overlapping and 1 repeated left out.\r\n");
  const std::string merged = ReadFile(dir_ / "merged.xml");
  for (const char* kept : {"Morning News", "Business Hour", "The Long Film", "Breakfast Show",
                           "Cartoons", "<display-name>Kids<", "<display-name>News 24<"}) {
    EXPECT_NE(merged.find(kept), std::string::npos) << kept;
  }
  for (const char* left_out : {"Weather", "(community)"}) {
    EXPECT_EQ(merged.find(left_out), std::string::npos) << left_out;
  }
  EXPECT_EQ(merged.find("The Long Film"), merged.rfind("The Long Film"));
}

TEST_F(MergeRun, MergesInOrderAndInPlaceOverAnyOfItsGuides) {
  {
    SCOPED_TRACE("to a new file");
    // The option is in capitals on purpose: options are accepted whatever their case.
    const ToolResult r = Run({"first.xml", "--MERGE", "second.xml", "--output", "out.xml"});
    EXPECT_EQ(r.out, Summary("first.xml", {"second.xml"}, "out.xml") + kReport);
    EXPECT_EQ(r.exit_status, 0);
    // Compares the whole directory, so a leftover temporary file or a changed input fails here as
    // surely as a wrong result.
    EXPECT_EQ(dir_.Snapshot(),
              (Files{{"first.xml", kFirst}, {"second.xml", kSecond}, {"out.xml", kMerged}}));
  }
  {
    SCOPED_TRACE("in place over the merged guide, which is gzip and stays so");
    // gzip replaces second.xml with second.xml.gz, so the plain file is gone after this and the
    // next block has to write it again.
    ASSERT_TRUE(Shell("rm out.xml && gzip second.xml"));
    // The destination is also an input, so its old content has to be read in full before the
    // result takes its place.
    const ToolResult r =
        Run({"first.xml", "--merge", "second.xml.gz", "--output", "second.xml.gz"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // gzip -dc refuses input that is not gzip, so success here is the proof that the output stayed
    // compressed.
    ASSERT_TRUE(Shell("gzip -dc second.xml.gz > text"));
    EXPECT_EQ(ReadFile(dir_ / "text"), kMerged);
    EXPECT_EQ(ReadFile(dir_ / "first.xml"), kFirst);
  }
  {
    SCOPED_TRACE("in place over the first guide, the second from standard input");
    WriteFile(dir_ / "second.xml", kSecond);
    // Goes through the shell because standard input must come from a file. The assertion covers
    // the tool's exit status as well, and its console is kept in a file for the comparison below.
    ASSERT_TRUE(Shell("'" TUNEMENDER_EXE
                      "' first.xml --merge - --output first.xml < second.xml > console"));
    EXPECT_EQ(
        ReadFile(dir_ / "console"),
        Summary("first.xml", {"-"}, "first.xml") +
            "From first.xml: 1 channel, 1 programme.\r\nFrom -: 1 channel, 2 programmes.\r\n");
    EXPECT_EQ(ReadFile(dir_ / "first.xml"), kMerged);
  }
}

// Three guides, the third through a map that applies to every guide's ids first, and the
// lowest guide's programme that only repeats what the highest had.
TEST_F(MergeRun, AMapAppliesToEveryGuideBeforeTheMerge) {
  WriteFile(dir_ / "map.tsv", "a\tnew-a\nb\tnew-b\tB renamed\n");
  // The programme on a has neither stop nor title, yet it counts as a repeat of A1 because channel
  // and start agree. Channel c is in no map line and has no channel element, so its programme is
  // kept under its own id and the guide is credited with 0 channels.
  WriteFile(dir_ / "third.xml",
            "<tv><programme channel=\"a\" start=\"202701010600\"/>"
            "<programme channel=\"c\" start=\"202701010600\"/></tv>\n");
  const ToolResult r = Run({"first.xml", "--merge", "second.xml", "--merge", "third.xml", "--map",
                            "map.tsv", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("first.xml", {"second.xml", "third.xml"}, "out.xml", "map.tsv") +
                       kReport +
                       "From third.xml: 0 channels, 1 programme; 0 overlapping and 1 repeated "
                       "left out.\r\n"
                       "Moved 2 of 2 channels.\r\n");
  std::string want = kMerged;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"a\"", "\"new-a\""}, {"\"b\"", "\"new-b\""}, {">B<", ">B renamed<"}}) {
    // Replaces every occurrence, searching from the start each time. This ends only because no
    // replacement contains its own search text: "new-a" in quotes does not contain "a" in quotes.
    // A new pair must keep to that.
    for (size_t at; (at = want.find(from)) != std::string::npos;) want.replace(at, from.size(), to);
  }
  // third.xml has no line break before this programme, so it is expected directly against the
  // closing tag.
  want.insert(want.rfind("</tv>"), "<programme channel=\"c\" start=\"202701010600\"/>");
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), want);
}

TEST_F(MergeRun, EachCheckStopsTheRunBeforeAnythingIsCreated) {
  WriteFile(dir_ / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://x\n");
  // These few bytes are enough for the format to be recognised; no complete archive is needed.
  WriteFile(dir_ / "packed.bz2", "BZh91AY&SY");
  // The merge usage has its own opening lines and then shares the tail of the map usage. If that
  // marker text ever changes, find gives npos and substr throws instead of comparing a wrong text.
  const std::string usage =
      "Usage:\r\n"
      "  tunemender INPUT --merge GUIDE2 [--merge GUIDE3 ...] [--map MAP] --output OUT\r\n"
      "--merge GUIDE  by priority, INPUT first: lower guides fill gaps (M3U too).\r\n" +
      kMapUsage.substr(kMapUsage.find("--map MAP   "));
  // One refused command line with the whole console text it must give. Where two things are wrong,
  // as with gone.xml and gone2.xml, the text also fixes which check speaks first. Gone.xml is
  // expected back as gone.xml, in lower case.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {"no destination",
       {"first.xml", "--merge", "second.xml"},
       Summary("first.xml", {"second.xml"}, "") + usage},
      {"--from as well",
       {"first.xml", "--merge", "second.xml", "--to", "x", "--output", "o.xml"},
       Summary("first.xml", {"second.xml"}, "o.xml") +
           "\r\nError: --merge cannot be combined with --from, --to or --display\r\n"},
      {"--only-mapped without a map",
       {"first.xml", "--merge", "second.xml", "--only-mapped", "--output", "o.xml"},
       Summary("first.xml", {"second.xml"}, "o.xml") + "\r\nError: --only-mapped needs --map\r\n"},
      {"two guides from standard input",
       {"-", "--merge", "second.xml", "--merge", "-", "--output", "o.xml"},
       Summary("-", {"second.xml", "-"}, "o.xml") +
           "\r\nError: Only one guide may be - (standard input)\r\n"},
      {"a merged guide missing",
       {"first.xml", "--merge", "second.xml", "--merge", "Gone.xml", "--output", "o.xml"},
       Summary("first.xml", {"second.xml", "gone.xml"}, "o.xml") +
           "\r\nError: Merged guide does not exist: gone.xml\r\n"},
      {"the source missing first",
       {"gone.xml", "--merge", "gone2.xml", "--output", "o.xml"},
       Summary("gone.xml", {"gone2.xml"}, "o.xml") + "\r\nError: Source file does not exist\r\n"},
      {"a merged guide of a format the tool cannot read",
       {"first.xml", "--merge", "packed.bz2", "--output", "o.xml"},
       Summary("first.xml", {"packed.bz2"}, "o.xml") +
           "\r\nError: Merged guide packed.bz2 is compressed as bzip2, which this tool cannot "
           "read\r\n"},
      {"with a playlist, a merged guide missing",
       {"first.xml", "--merge", "gone.xml", "--playlist", "list.m3u", "--output", "o.xml"},
       "Running...\r\n\r\nSource: first.xml\r\nMerge: gone.xml\r\nDestination: o.xml\r\n"
       "Playlist: list.m3u\r\n\r\nError: Merged guide does not exist: gone.xml\r\n"},
      {"with a listing",
       {"first.xml", "--merge", "second.xml", "--list"},
       "Error: --list takes the guide alone\r\n"},  // on standard error: a listing's output
  };
  // Taken once, after the last input is written, and compared after each case, so a file created
  // by any refused run is noticed.
  const Files before = dir_.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = Run(c.arguments);
    // Standard output of a listing is reserved for the list, so its error is expected on the other
    // stream and the two are swapped. This relies on --list being the last argument of its case.
    const bool listing = c.arguments.back() == "--list";
    EXPECT_EQ(listing ? r.err : r.out, c.out);
    EXPECT_EQ(listing ? r.out : r.err, "");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

// A playlist fitted to two guides: each entry is matched in each guide on its own; a channel
// takes its element from the first guide that matched it and its programmes from both, the
// second filling the gaps.
TEST_F(MergeRun, APlaylistFitsSeveralGuidesAtOnce) {
  // Entry A takes the id "A" from its tvg-id, while the last entry has no id and keeps the guide's
  // "a". The one channel therefore comes out twice, each copy with A1 and A2: 2 + 2 programmes,
  // and B1 makes the five reported.
  WriteFile(dir_ / "list.m3u",
            "#EXTM3U\n"
            "#EXTINF:-1 tvg-id=\"A\",A\nhttp://x/a\n"                // in both, by id ignoring case
            "#EXTINF:-1 tvg-id=\"b\",B\nhttp://x/b\n"                // in the second alone
            "#EXTINF:-1 tvg-id=\"gone\",Gone Channel\nhttp://x/g\n"  // in neither
            "#EXTINF:-1,A\nhttp://x/a2\n");                          // by name, in both
  const ToolResult r = Run({"first.xml", "--merge", "second.xml", "--playlist", "list.m3u",
                            "--write-map", "used.tsv", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Running...\r\n\r\nSource: first.xml\r\nMerge: second.xml\r\nDestination: out.xml\r\n"
            "Playlist: list.m3u\r\nWrite map: used.tsv\r\n"
            "Matched 3 of 4 playlist entries: 1 by id, 1 by id ignoring case, 1 by name.\r\n"
            "In first.xml: 2 entries.\r\nIn second.xml: 3 entries.\r\n"
            "Not in the guide: 1 (Gone Channel).\r\n"
            "From first.xml: 2 channels, 2 programmes.\r\n"
            "From second.xml: 1 channel, 3 programmes.\r\n"
            "Left out 0 channels and 0 programmes.\r\n");
  const std::string out = ReadFile(dir_ / "out.xml");
  EXPECT_EQ(out, WithCrLf("<tv>\n"
                          "  <channel id=\"A\"><display-name>A</display-name></channel>\n"
                          "  <channel id=\"a\"><display-name>A</display-name></channel>\n"
                          "  <channel id=\"b\"><display-name>B</display-name></channel>\n"
                          "  <programme channel=\"A\" start=\"202701010600\" "
                          "stop=\"202701010700\"><title>A1</title></programme>\n"
                          "  <programme channel=\"a\" start=\"202701010600\" "
                          "stop=\"202701010700\"><title>A1</title></programme>\n"
                          "  <programme channel=\"A\" start=\"202701010700\" "
                          "stop=\"202701010800\"><title>A2</title></programme>\n"
                          "  <programme channel=\"a\" start=\"202701010700\" "
                          "stop=\"202701010800\"><title>A2</title></programme>\n"
                          "  <programme channel=\"b\" start=\"202701010600\" "
                          "stop=\"202701010700\"><title>B1</title></programme>\n"
                          "</tv>\n"));
  const std::string map = ReadFile(dir_ / "used.tsv");
  EXPECT_EQ(map.find("# first.xml\n"), 0u);
  EXPECT_NE(map.find("# second.xml\n"), std::string::npos);
  // An id that does not change is still written, because with --only-mapped a channel without a
  // line would be dropped from the run below.
  EXPECT_NE(map.find("b\tb\n"), std::string::npos);
  // A line both guides gave is written once: read back, it would clone the channel.
  EXPECT_EQ(map.find("\na\tA\n"), map.rfind("\na\tA\n"));
  // Each guide has a section of its own, but this explanation must not be repeated with the second
  // one.
  EXPECT_EQ(map.find("# The map"), map.rfind("# The map"));
  // Given back as a map, it makes the same guide.
  const ToolResult again = Run({"first.xml", "--merge", "second.xml", "--map", "used.tsv",
                                "--only-mapped", "--output", "again.xml"});
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(ReadFile(dir_ / "again.xml"), out);
}

// A merged guide that a 0x1A ends early, or that is cut short, is told of; one that ends early
// does not take the place of a whole file.
// A channel element a guide has after its programmes goes with the channels, before every
// programme, and by priority: the higher guide's late element wins over a lower guide's. Read
// from standard input, where a guide cannot be read twice, it is written where it stands and
// counted. The merged guide is one XMLTV's validator takes.
TEST_F(MergeRun, LateChannelElementsGoWithTheChannelsByPriority) {
  const auto programme = [](const std::string& id, const std::string& hour) {
    return "  <programme start=\"20270101" + hour + "0000 +0000\" stop=\"20270101" + hour +
           "3000 +0000\" channel=\"" + id + "\">\n    <title>" + id + " " + hour +
           "</title>\n  </programme>\n";
  };
  const auto channel = [](const std::string& id, const std::string& name) {
    return "  <channel id=\"" + id + "\">\n    <display-name>" + name +
           "</display-name>\n  </channel>\n";
  };
  WriteFile(dir_ / "high.xml", "<?xml version=\"1.0\"?>\n<tv>\n" + channel("a.tv", "A") +
                                   programme("a.tv", "06") + programme("b.tv", "06") +
                                   channel("b.tv", "B from high") + "</tv>\n");
  WriteFile(dir_ / "low.xml", "<?xml version=\"1.0\"?>\n<tv>\n" + channel("b.tv", "B from low") +
                                  programme("b.tv", "07") + programme("c.tv", "07") +
                                  channel("c.tv", "C") + "</tv>\n");
  const ToolResult r = Run({"high.xml", "--merge", "low.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("high.xml", {"low.xml"}, "out.xml") +
                       "From high.xml: 2 channels, 2 programmes.\r\n"
                       "From low.xml: 1 channel, 2 programmes.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            WithCrLf("<?xml version=\"1.0\"?>\n<tv>\n" + channel("a.tv", "A") +
                     channel("b.tv", "B from high") + channel("c.tv", "C") +
                     programme("a.tv", "06") + programme("b.tv", "06") + programme("b.tv", "07") +
                     programme("c.tv", "07") + "</tv>\n"));
  EXPECT_TRUE(Shell("tv_validate_file --dtd-file /usr/share/xmltv/xmltv.dtd out.xml > /dev/null"));

  // Fitted to a playlist: the same, the late channels matched as the fit matches them.
  WriteFile(dir_ / "list.m3u",
            "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.tv\",A\nhttp://a\n#EXTINF:-1 tvg-id=\"b.tv\",B\n"
            "http://b\n#EXTINF:-1 tvg-id=\"c.tv\",C\nhttp://c\n");
  const ToolResult fit =
      Run({"high.xml", "--merge", "low.xml", "--playlist", "list.m3u", "--output", "fit.xml"});
  EXPECT_EQ(fit.exit_status, 0) << fit.err;
  const std::string fitted = ReadFile(dir_ / "fit.xml");
  EXPECT_NE(fitted.find(WithCrLf(channel("a.tv", "A") + channel("b.tv", "B from high") +
                                 channel("c.tv", "C") + "  <programme")),
            std::string::npos)
      << fitted;
  // (The validator would miss c.tv's programme, which came before the fit took c.tv on.)
  EXPECT_TRUE(Shell("xmllint --noout --dtdvalid /usr/share/xmltv/xmltv.dtd fit.xml"));

  // From standard input: where it stands, and counted; the file beside it is looked at ahead.
  ASSERT_TRUE(Shell(std::string("'") + TUNEMENDER_EXE +
                    "' high.xml --merge - --output out2.xml < low.xml > console"));
  EXPECT_NE(ReadFile(dir_ / "console")
                .find("From high.xml: 2 channels, 2 programmes.\r\n"
                      "From -: 1 channel, 2 programmes.\r\n"
                      "Late channel elements: 1.\r\n"),
            std::string::npos)
      << ReadFile(dir_ / "console");
}

// A guide that declares another encoding than the output's (the first guide's) is converted to
// it, characters the output lacks written as references; an encoding the system cannot convert
// is refused, and nothing is written.
TEST_F(MergeRun, AGuideOfAnotherEncodingIsConvertedToTheOutputs) {
  const auto guide = [&](const std::string& encoding, const std::string& id,
                         const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<tv>\n  <channel id=\"" + id +
           "\"><display-name>" + title + "</display-name></channel>\n  <programme start=\"" +
           "20270101060000 +0000\" channel=\"" + id + "\"><title>" + title +
           "</title></programme>\n</tv>\n";
  };
  WriteFile(dir_ / "utf8.xml", guide("UTF-8", "a.tv", "Caf\xc3\xa9 \xe2\x82\xac"));
  WriteFile(dir_ / "latin1.xml", guide("ISO-8859-1", "b.tv", "Caf\xe9 \xfc"));
  WriteFile(dir_ / "odd.xml", guide("X-NO-SUCH-ENCODING", "c.tv", "x"));
  ToolResult r = Run({"utf8.xml", "--merge", "latin1.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("utf8.xml", {"latin1.xml"}, "out.xml") +
                       "Converted latin1.xml from ISO-8859-1.\r\n"
                       "From utf8.xml: 1 channel, 1 programme.\r\n"
                       "From latin1.xml: 1 channel, 1 programme.\r\n");
  std::string out = ReadFile(dir_ / "out.xml");
  EXPECT_NE(out.find("<title>Caf\xc3\xa9 \xc3\xbc</title>"), std::string::npos) << out;
  EXPECT_TRUE(Shell("xmllint --noout out.xml"));
  // Fitted to a playlist too.
  WriteFile(dir_ / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"b.tv\",B\nhttp://b\n");
  r = Run({"utf8.xml", "--merge", "latin1.xml", "--playlist", "list.m3u", "--output", "fit.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("\r\nConverted latin1.xml from ISO-8859-1.\r\n"), std::string::npos)
      << r.out;
  out = ReadFile(dir_ / "fit.xml");
  EXPECT_NE(out.find("<title>Caf\xc3\xa9 \xc3\xbc</title>"), std::string::npos) << out;
  EXPECT_TRUE(Shell("xmllint --noout fit.xml"));
  // The other way: a euro sign Latin-1 lacks becomes a reference.
  r = Run({"latin1.xml", "--merge", "utf8.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  out = ReadFile(dir_ / "out.xml");
  EXPECT_NE(out.find("<title>Caf\xe9 &#8364;</title>"), std::string::npos) << out;
  EXPECT_TRUE(Shell("xmllint --noout out.xml"));
  // Piped, the first guide's encoding is still the output's: a file's late channel element,
  // looked at ahead, is converted to it too.
  WriteFile(dir_ / "late.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n  <programme start=\""
            "20270101070000 +0000\" channel=\"d.tv\"><title>T</title></programme>\n"
            "  <channel id=\"d.tv\"><display-name>Late \xe2\x82\xac</display-name></channel>\n"
            "</tv>\n");
  ASSERT_TRUE(Shell(std::string("'") + TUNEMENDER_EXE +
                    "' - --merge late.xml --output piped.xml < latin1.xml > console"));
  out = ReadFile(dir_ / "piped.xml");
  EXPECT_NE(out.find("<display-name>Late &#8364;</display-name></channel>\r\n  <programme"),
            std::string::npos)
      << out;
  // One guide keeps its bytes and its declaration.
  r = Run({"latin1.xml", "--days", "366", "--now", "20270101000000", "--output", "one.xml"});
  EXPECT_EQ(ReadFile(dir_ / "one.xml"), WithCrLf(ReadFile(dir_ / "latin1.xml")));
  // An encoding the system cannot convert.
  WriteFile(dir_ / "out.xml", "the previous guide\n");
  r = Run({"utf8.xml", "--merge", "odd.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(
      r.out.ends_with("\r\nError: odd.xml is in X-NO-SUCH-ENCODING, which this system "
                      "cannot convert to UTF-8\r\n"))
      << r.out;
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), "the previous guide\n");
}

// The entities a later guide declares in its own DOCTYPE, which does not go out, are written out
// as their values; the first guide's stay references, its DOCTYPE going out with them.
TEST_F(MergeRun, ALaterGuidesDeclaredEntitiesAreWrittenOut) {
  WriteFile(dir_ / "first.xml",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY mine \"Mine\">]>\n<tv>\n"
            "  <channel id=\"a.tv\"><display-name>&mine;</display-name></channel>\n</tv>\n");
  WriteFile(dir_ / "later.xml",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n  <!ENTITY chan 'Channel Four'>\n"
            "  <!ENTITY nbsp \"&#160;\">\n]>\n<tv>\n  <channel id=\"b.tv\"><display-name>&chan;"
            "</display-name></channel>\n  <programme start=\"20270101060000 +0000\" "
            "channel=\"b.tv\"><title>A&nbsp;B</title></programme>\n</tv>\n");
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const ToolResult r =
        Run({"first.xml", "--merge", "later.xml", "--threads", threads, "--output", "out.xml"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string out = ReadFile(dir_ / "out.xml");
    EXPECT_NE(out.find("<display-name>&mine;</display-name>"), std::string::npos) << out;
    EXPECT_NE(out.find("<display-name>Channel Four</display-name>"), std::string::npos) << out;
    EXPECT_NE(out.find("<title>A&#160;B</title>"), std::string::npos) << out;
    EXPECT_TRUE(Shell("xmllint --noout out.xml"));
  }
  // Fitted to a playlist, the same.
  WriteFile(dir_ / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"b.tv\",B\nhttp://b\n");
  const ToolResult r =
      Run({"first.xml", "--merge", "later.xml", "--playlist", "list.m3u", "--output", "fit.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string out = ReadFile(dir_ / "fit.xml");
  EXPECT_NE(out.find("<display-name>Channel Four</display-name>"), std::string::npos) << out;
  EXPECT_NE(out.find("<title>A&#160;B</title>"), std::string::npos) << out;
  EXPECT_TRUE(Shell("xmllint --noout fit.xml"));
}

// Zones named as XMLTV's own examples name them are compared as instants: the same programme in
// BST and in UTC is a repeat, one in a zone of no known name is not comparable and kept.
TEST_F(MergeRun, NamedZonesAreComparedAsInstants) {
  WriteFile(dir_ / "utc.xml",
            "<tv>\n  <channel id=\"a\"/>\n  <programme channel=\"a\" start=\"20270601090000 UTC\" "
            "stop=\"20270601100000 Z\"><title>A</title></programme>\n</tv>\n");
  WriteFile(dir_ / "bst.xml",
            "<tv>\n  <channel id=\"a\"/>\n  <programme channel=\"a\" start=\"20270601100000 BST\" "
            "stop=\"20270601110000 BST\"><title>A again</title></programme>\n  <programme "
            "channel=\"a\" start=\"20270601103000 BST\" stop=\"20270601113000 BST\"><title>"
            "B</title></programme>\n  <programme channel=\"a\" start=\"20270601120000 XYZ\">"
            "<title>C</title></programme>\n</tv>\n");
  const ToolResult r = Run({"utc.xml", "--merge", "bst.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("utc.xml", {"bst.xml"}, "out.xml") +
                       "From utc.xml: 1 channel, 1 programme.\r\n"
                       "From bst.xml: 0 channels, 1 programme; 1 overlapping and 1 repeated left "
                       "out.\r\nNot comparable: 1 programme time.\r\n");
}

TEST_F(MergeRun, AGuideThatEndsEarlyIsToldOf) {
  WriteFile(dir_ / "marked.xml", kSecond.substr(0, kSecond.find("</tv>")) + "\x1a</tv>\n");
  WriteFile(dir_ / "cut.xml", kSecond.substr(0, kSecond.find("<title>B1")));
  ToolResult r = Run({"first.xml", "--merge", "marked.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, Summary("first.xml", {"marked.xml"}, "out.xml") +
                       "From first.xml: 1 channel, 1 programme.\r\n"
                       "From marked.xml: 1 channel, 2 programmes.\r\n"
                       "Stopped at a 0x1A byte: 6 bytes after it were not copied.\r\n"
                       "marked.xml ends inside an element: it may have been cut short; that "
                       "element was left out.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), kMerged);
  r = Run({"first.xml", "--merge", "marked.xml", "--output", "first.xml"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, Summary("first.xml", {"marked.xml"}, "first.xml") +
                       "\r\nError: Stopped at a 0x1A byte: 6 bytes after it were not copied\r\n");
  EXPECT_EQ(ReadFile(dir_ / "first.xml"), kFirst);
  r = Run({"first.xml", "--merge", "cut.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, Summary("first.xml", {"cut.xml"}, "out.xml") +
                       "From first.xml: 1 channel, 1 programme.\r\n"
                       "From cut.xml: 1 channel, 1 programme.\r\n"
                       "cut.xml ends inside an element: it may have been cut short; that "
                       "element was left out.\r\n");
  // The programme it ends in is left out; the guide is whole.
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            WithCrLf("<tv>\n"
                     "  <channel id=\"a\"><display-name>A</display-name></channel>\n"
                     "  <channel id=\"b\"><display-name>B</display-name></channel>\n"
                     "  <programme channel=\"a\" start=\"202701010600\" "
                     "stop=\"202701010700\"><title>A1</title></programme>\n"
                     "  <programme channel=\"a\" start=\"202701010700\" "
                     "stop=\"202701010800\"><title>A2</title></programme>\n"
                     "</tv>\n"));
  // Cut short, the first guide is closed all the same.
  r = Run({"cut.xml", "--merge", "first.xml", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            WithCrLf("<tv>\n"
                     "  <channel id=\"a\"><display-name>A too</display-name></channel>\n"
                     "  <channel id=\"b\"><display-name>B</display-name></channel>\n"
                     "  <programme channel=\"a\" start=\"202701010700\" "
                     "stop=\"202701010800\"><title>A2</title></programme>\n"
                     "  <programme channel=\"a\" start=\"202701010600\" "
                     "stop=\"202701010700\"><title>A1</title></programme>\n"
                     "</tv>\n"));
}

}  // namespace

// Guides of many blocks are cut on workers, a block at a time: the output and the report are
// those of a run on one thread, whatever runs across the blocks (a comment, an element of
// another kind, bare '&'), and a 0x1A far into a guide is still told of.
TEST_F(MergeRun, LargeGuidesMergeOnWorkersAsOnOneThread) {
  // Writes 40 channels of 300 back-to-back programmes of 40 minutes. With shift 7 and zone +0100,
  // the first starts at 07:00 local, 06:00 UTC, which is minute 360 and so slot 9 of the unshifted
  // guide. Thus 291 of each channel's programmes fall on slots already taken, and the last 9
  // follow on after its end.
  const auto programmes = [](const std::string& zone, int hour_shift, const std::string& title) {
    std::string text;
    for (int c = 0; c < 40; ++c) {
      for (int i = 0; i < 300; ++i) {
        const int minutes = i * 40 + hour_shift * 60;
        // Turns minutes since the start of the month into a guide time: 1500 gives day 1 + 1 = 2,
        // hour 25 % 24 = 1, minute 0. The largest value used is 12420, on day 9, so the month
        // never overflows.
        const auto time = [&](int at) {
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "202701%02d%02d%02d00 %s", 1 + at / 1440,
                        at / 60 % 24, at % 60, zone.c_str());
          return std::string(buffer);
        };
        text += "  <programme start=\"" + time(minutes) + "\" stop=\"" + time(minutes + 40) +
                "\" channel=\"c" + std::to_string(c) + "\">\n    <title>" + title + " " +
                std::to_string(i) + "</title>\n  </programme>\n";
        // A programme tag inside a comment, on a channel that exists: a worker that looked only
        // for the tag would cut here and take it for a real programme.
        if (i == 150 && c == 30) text += "  <!-- a note\n  <programme channel=\"c30\">\n  -->\n";
        // The same trap with a well-formed programme, which is nested in another element instead
        // of standing directly under tv.
        if (i == 200 && c == 35) text += "  <extra>\n  <programme channel=\"c35\"/>\n  </extra>\n";
      }
    }
    return text;
  };
  std::string channels;
  // Five more channels than have programmes, so c40 to c44 are channel elements alone.
  for (int c = 0; c < 45; ++c) {
    channels += "  <channel id=\"c" + std::to_string(c) + "\"><display-name>C" + std::to_string(c) +
                "</display-name></channel>\n";
  }
  WriteFile(dir_ / "big1.xml", "<?xml version=\"1.0\"?>\n<tv>\n" + channels +
                                   programmes("+0000", 0, "One & Two") + "</tv>\n");
  // The marker follows all the programmes, so it is met only late in the guide; the programme and
  // closing tag after it must not be copied.
  WriteFile(dir_ / "big2.xml", "<tv>\n" + channels + programmes("+0100", 7, "Later") +
                                   "\x1a  <programme channel=\"c1\"/>\n</tv>\n");
  // Guards the test itself: a guide that fitted in one block would never put the cutting across
  // blocks to work.
  ASSERT_GT(ReadFile(dir_ / "big1.xml").size(), size_t{1} << 20);  // a few blocks
  const ToolResult one =
      Run({"big1.xml", "--merge", "big2.xml", "--threads", "1", "--output", "one.xml"});
  const ToolResult many =
      Run({"big1.xml", "--merge", "big2.xml", "--threads", "8", "--output", "many.xml"});
  EXPECT_EQ(one.exit_status, 0);
  EXPECT_NE(one.out.find("Stopped at a 0x1A byte"), std::string::npos) << one.out;
  // The titles of big1.xml hold a bare '&', which XML does not allow, so there is something to
  // repair and to count in every block.
  EXPECT_NE(one.out.find("Repaired"), std::string::npos) << one.out;
  EXPECT_EQ(many.exit_status, one.exit_status);
  std::string expected = one.out;
  // The destination name is the one difference allowed between the two consoles; 7 is the length
  // of "one.xml".
  expected.replace(expected.find("one.xml"), 7, "many.xml");
  EXPECT_EQ(many.out, expected);
  EXPECT_EQ(ReadFile(dir_ / "many.xml"), ReadFile(dir_ / "one.xml"));
}

// An element of any size is merged in a few MiB, and left out whole: a guide with a 40 MB
// description merged with a copy of itself, whose programmes all repeat, in at most 64 MiB.
TEST_F(MergeRun, AnElementOfAnySizeMergesInAFewMiB) {
  const std::string guide = GuideWithALongDescription(40);
  WriteFile(dir_ / "big.xml", guide);
  WriteFile(dir_ / "copy.xml", guide);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const std::vector<std::string> run = {"big.xml", "--merge",  "copy.xml", "--threads",
                                          threads,   "--output", "out.xml"};
    const long peak = PeakOfRun(run, dir_.path());
    ASSERT_GT(peak, 0);
    // The sanitizers' own memory would swamp the figure.
    if (!TUNEMENDER_SANITIZED) {
      EXPECT_LE(peak, 64 * 1024) << "KiB at the peak";
    }
    const ToolResult r = Run(run);
    EXPECT_NE(r.out.find("From copy.xml: 0 channels, 0 programmes; 0 overlapping and 2 repeated "
                         "left out.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ReadFile(dir_ / "out.xml") == WithCrLf(guide));
  }
}

// Children left out are counted in the programmes the merge writes, not in those it leaves out;
// fitted to a playlist too.
TEST_F(MergeRun, DroppedChildrenAreCountedInTheProgrammesWritten) {
  const auto programme = [](const std::string& hour, const std::string& title) {
    return "  <programme start=\"20270101" + hour + "0000 +0000\" stop=\"20270101" + hour +
           "3000 +0000\" channel=\"a.tv\">\n    <title>" + title + "</title>\n    <desc>" + title +
           "</desc>\n  </programme>\n";
  };
  const std::string head = "<?xml version=\"1.0\"?>\n<tv>\n  <channel id=\"a.tv\"/>\n";
  WriteFile(dir_ / "high.xml", head + programme("06", "H1") + programme("07", "H2") + "</tv>\n");
  WriteFile(dir_ / "low.xml", head + programme("06", "L1") + programme("07", "L2") +
                                  programme("08", "L3") + "</tv>\n");
  WriteFile(dir_ / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.tv\",A\nhttp://a\n");
  const std::vector<std::vector<std::string>> runs = {
      {"high.xml", "--merge", "low.xml", "--drop", "desc", "--threads", "1", "--output", "o.xml"},
      {"high.xml", "--merge", "low.xml", "--drop", "desc", "--output", "o.xml"},
      {"high.xml", "--merge", "low.xml", "--drop", "desc", "--playlist", "list.m3u", "--output",
       "o.xml"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.size());
    const ToolResult r = Run(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("0 overlapping and 2 repeated left out.\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\nDropped 3 elements.\r\n"), std::string::npos) << r.out;
    const std::string out = ReadFile(dir_ / "o.xml");
    EXPECT_EQ(out.find("<desc>"), std::string::npos) << out;
    EXPECT_NE(out.find("<title>L3</title>"), std::string::npos) << out;
  }
}
