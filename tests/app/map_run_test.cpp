// Map runs of the built tool, end to end: every check with its message and exit status, the
// count of moved channels, in place and compressed, and the failures of reading the map.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

// Builds the block that opens the tool's report, with CRLF line ends. An empty argument leaves its
// label with nothing after it, as in the usage cases. The map name has to be given in lower case:
// a run started with "Map.TSV" is expected to report "map.tsv", even when the map does not exist.
std::string Summary(const std::string& source, const std::string& destination,
                    const std::string& map) {
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nMap: " + map + "\r\n";
}

// Written with bare LF so that the CRLF in the result is seen to come from the tool. The id "bbc1"
// is a prefix of "bbc1hd", so an id matched by its beginning alone would give a wrong result, and
// the second display-name shows whether only the first is replaced.
const std::string kGuide =
    "<tv>\n"
    "  <channel id=\"bbc1\">\n"
    "    <display-name lang=\"en\">BBC One</display-name>\n"
    "    <display-name>1</display-name>\n"
    "  </channel>\n"
    "  <channel id=\"bbc1hd\"><display-name>BBC One HD</display-name></channel>\n"
    "  <programme channel=\"bbc1\" start=\"1\"><title>A</title></programme>\n"
    "  <programme channel=\"bbc1hd\" start=\"1\"><title>B</title></programme>\n"
    "</tv>\n";

// One row for each outcome: a new id with a new name, a new id with the old name kept, and an old
// id the guide lacks. The "#" line is no row, hence "2 of 3" in the reports.
const std::string kMap =
    "# old\tnew\tname\n"
    "bbc1\tbbc-one.uk\tBBC One & Two\n"
    "bbc1hd\tbbc-one-hd.uk\n"
    "gone.uk\tnowhere.uk\n";

// What kGuide becomes under kMap: the "&" of the map's plain text is escaped as "&amp;", the lang
// attribute and the second display-name stay, and the row without a name leaves "BBC One HD"
// alone.
const std::string kMoved =
    "<tv>\r\n"
    "  <channel id=\"bbc-one.uk\">\r\n"
    "    <display-name lang=\"en\">BBC One &amp; Two</display-name>\r\n"
    "    <display-name>1</display-name>\r\n"
    "  </channel>\r\n"
    "  <channel id=\"bbc-one-hd.uk\"><display-name>BBC One HD</display-name></channel>\r\n"
    "  <programme channel=\"bbc-one.uk\" start=\"1\"><title>A</title></programme>\r\n"
    "  <programme channel=\"bbc-one-hd.uk\" start=\"1\"><title>B</title></programme>\r\n"
    "</tv>\r\n";

using Files = std::map<std::string, std::string>;

// GoogleTest makes a new fixture object for each test, so each starts from its own directory
// holding just the two files below, and tests cannot see each other's output.
class MapRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "guide.xml", kGuide);
    WriteFile(dir_ / "Map.TSV", kMap);
  }
  // Runs the tool inside the scratch directory, so tests pass bare file names and the report
  // repeats them without a path that changes from run to run. Tests that need a fault, another
  // user or the child's resource usage start the tool themselves.
  ToolResult Run(const std::vector<std::string>& arguments) {
    return RunTool(arguments, In(dir_.path()));
  }
  ScratchDirectory dir_;
};

TEST_F(MapRun, MovesEveryMappedChannelInOnePass) {
  // The option is typed in capitals to show that its case does not matter, while the map is still
  // opened under the exact name given.
  const ToolResult r = Run({"guide.xml", "--MAP", "Map.TSV", "--output", "out.xml"});
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "map.tsv") +
                       "Moved 2 of 3 channels.\r\nNot in the guide: gone.uk\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  // Comparing the whole directory, not just out.xml, also proves that the inputs are unchanged and
  // that no temporary file stays behind.
  EXPECT_EQ(dir_.Snapshot(),
            (Files{{"guide.xml", kGuide}, {"Map.TSV", kMap}, {"out.xml", kMoved}}));
}

TEST_F(MapRun, InPlaceAndCompressedAsInTheSingleChannelMode) {
  {
    SCOPED_TRACE("in place");
    const ToolResult r = Run({"guide.xml", "--map", "Map.TSV", "--output", "guide.xml"});
    EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml", "map.tsv") +
                         "Moved 2 of 3 channels.\r\nNot in the guide: gone.uk\r\n");
    EXPECT_EQ(r.exit_status, 0);
    // Still two files: the result has replaced the source and nothing else was left.
    EXPECT_EQ(dir_.Snapshot(), (Files{{"guide.xml", kMoved}, {"Map.TSV", kMap}}));
  }
  {
    SCOPED_TRACE("gzip in, in place, and gzip out");
    // The block above rewrote guide.xml with the new ids, so the original has to be put back;
    // otherwise neither bbc1 nor bbc1hd would be found.
    WriteFile(dir_ / "guide.xml", kGuide);
    // An assertion rather than an expectation, since the runs below mean nothing without this
    // input.
    ASSERT_EQ(std::system(("cd '" + dir_.path() + "' && gzip -c guide.xml > g.xml.gz").c_str()), 0);
    ToolResult r = Run({"g.xml.gz", "--map", "Map.TSV", "--output", "g.xml.gz"});
    EXPECT_EQ(r.exit_status, 0);
    r = Run({"guide.xml", "--map", "Map.TSV", "--output", "out.xml.gz"});
    EXPECT_EQ(r.exit_status, 0);
    // The system's gzip unpacks both results, so the files must be real gzip data and not merely
    // carry the name. The file "text" is overwritten on each pass.
    for (const char* name : {"g.xml.gz", "out.xml.gz"}) {
      ASSERT_EQ(std::system(("cd '" + dir_.path() + "' && gzip -dc " + name + " > text").c_str()),
                0);
      EXPECT_EQ(ReadFile(dir_ / "text"), kMoved) << name;
    }
  }
}

// Times that cannot be moved: the short ones and those that are no XMLTV times at all are told
// apart in the report, and a long name or id is cut in it.
TEST_F(MapRun, TimesThatCannotBeMovedAreCountedByWhatTheyAre) {
  const std::string long_id(100, 'z');
  // In the first row the empty third field keeps the channel's name and the fourth moves its times
  // by one hour. The second row's id has 100 characters, of which the report shows 60 and an
  // ellipsis (the three UTF-8 bytes in the expected text).
  WriteFile(dir_ / "shift.tsv", "a\ta1\t\t+1\n" + long_id + "\tq\n");
  // Four times, three outcomes: "2026122406" has ten digits and is too short; "2026-12-24 07:00"
  // and "20261324060000 +0000", with its month 13, are no XMLTV times; "202612240700" has the
  // twelve digits needed and is shifted.
  WriteFile(dir_ / "guide.xml",
            "<tv>\n<channel id=\"a\"/>\n"
            "<programme channel=\"a\" start=\"2026122406\" stop=\"2026-12-24 07:00\"/>\n"
            "<programme channel=\"a\" start=\"20261324060000 +0000\" stop=\"202612240700\"/>\n"
            "</tv>\n");
  const ToolResult r = Run({"guide.xml", "--map", "shift.tsv", "--output", "out.xml"});
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "shift.tsv") +
                       "Moved 1 of 2 channels.\r\n"
                       "Not in the guide: " +
                       std::string(60, 'z') +
                       "\xe2\x80\xa6\r\n"
                       "Not shifted: 1 time (shorter than YYYYMMDDhhmm).\r\n"
                       "Not shifted: 2 times that are not XMLTV times.\r\n");
  // 07:00 plus one hour, still written with twelve digits: no seconds are added.
  EXPECT_NE(ReadFile(dir_ / "out.xml").find("stop=\"202612240800\""), std::string::npos);
}

// A guide cut short (a download that broke off) is written as far as it goes, with the edits of
// what it holds: a channel's id moves even when its element never closes, and the report says
// that the guide may have been cut short.
TEST_F(MapRun, AGuideCutShortLosesTheElementItEndsInAndIsClosed) {
  WriteFile(dir_ / "map.tsv", "a\tb\n");
  // Channel x is not in the map, so this part passes through unedited and each case has something
  // in front of the cut.
  const std::string head = "<tv>\n<channel id=\"x\"/>\n";
  const std::string warning =
      "cut.xml ends inside an element: it may have been cut short; that element was left out.\r\n";
  // The result when nothing but the head survives: the unfinished element is gone and the root's
  // end tag, absent from the input, has been supplied.
  const std::string closed = "<tv>\r\n<channel id=\"x\"/>\r\n</tv>\r\n";
  // "moved" follows the channel element, not the programmes: where only a programme names "a", its
  // id still becomes "b" in the output, yet the report says 0 of 1 and lists "a" as not in the
  // guide. In the first case the reverse holds: the channel counts as moved although its element
  // is left out. "cut" tells whether the warning is due, which includes a guide that stops between
  // two elements.
  const struct {
    const char* name;
    std::string guide, want;
    bool moved, cut;
  } cases[] = {
      {"inside a held channel", head + "<channel id=\"a\"><display-name>A", closed, true, true},
      {"inside a programme of another channel", head + "<programme channel=\"x\"><title>T", closed,
       false, true},
      {"inside a tag", head + "<programme channel=\"a\" sta", closed, false, true},
      {"inside a comment", head + "<!-- <channel id=\"a\"/>", closed, false, true},
      {"inside a CDATA section", head + "<programme channel=\"a\"><desc><![CDATA[ x", closed, false,
       true},
      {"inside a long element",
       head + "<programme channel=\"a\"><desc>" + std::string(3 << 20, 'd'), closed, false, true},
      {"inside the root's end tag", head + "<programme channel=\"a\"/>\n</t",
       "<tv>\r\n<channel id=\"x\"/>\r\n<programme channel=\"b\"/>\r\n</tv>\r\n", false, true},
      {"between elements, before the root's end", head + "<programme channel=\"a\"/>\n",
       "<tv>\r\n<channel id=\"x\"/>\r\n<programme channel=\"b\"/>\r\n</tv>\r\n", false, true},
      {"by a 0x1A inside a programme",
       head + "<programme channel=\"a\"/>\n<programme "
              "channel=\"a\"><ti\x1atle>T</title></programme>\n</tv>\n",
       "<tv>\r\n<channel id=\"x\"/>\r\n<programme channel=\"b\"/>\r\n</tv>\r\n", false, true},
      {"whole, a comment after the end", head + "</tv >\n<!-- made by hand -->\n\n",
       "<tv>\r\n<channel id=\"x\"/>\r\n</tv >\r\n<!-- made by hand -->\r\n\r\n", false, false},
  };
  for (const auto& c : cases) {
    // One thread and four must give the same report and the same bytes.
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      WriteFile(dir_ / "cut.xml", c.guide);
      // The file of the previous pass must go, or a run that wrote nothing could pass on old
      // output.
      std::filesystem::remove(dir_ / "out.xml");
      const ToolResult r =
          Run({"cut.xml", "--map", "map.tsv", "--threads", threads, "--output", "out.xml"});
      EXPECT_EQ(r.exit_status, 0) << r.err;
      // Taken from the input, so the 0x1A case needs no field of its own. The 32 in the message
      // below is the length of that case's text after the byte, from "tle>" to the last line feed;
      // change that text and the number changes with it.
      const bool mark = c.guide.find('\x1a') != std::string::npos;
      EXPECT_EQ(r.out,
                Summary("cut.xml", "out.xml", "map.tsv") + "Moved " + (c.moved ? "1" : "0") +
                    " of 1 channel.\r\n" + (c.moved ? "" : "Not in the guide: a\r\n") +
                    (c.cut ? warning : "") +
                    (mark ? "Stopped at a 0x1A byte: 32 bytes after it were not copied.\r\n" : ""));
      const std::string out = ReadFile(dir_ / "out.xml");
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST_F(MapRun, EachCheckStopsTheRunBeforeAnythingIsCreated) {
  // A folder is given as the map in one case and has to be reported like a map that does not
  // exist.
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  WriteFile(dir_ / "bad.tsv", "a\tb\n# fine\nc\td\ne\n");
  // With CRLF ends, to show that the carriage return does not become part of the new id.
  WriteFile(dir_ / "twice.tsv", "a\tb\r\nc\td\r\na\tb\r\n");
  // Several cases break two rules at once and so fix the order of the checks: combined options
  // come before a missing source, and a missing source before a missing map. An empty --display
  // value still counts as given. The last case names the source as its destination, so an early
  // write would damage the guide.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {"no destination",
       {"guide.xml", "--map", "Map.TSV"},
       Summary("guide.xml", "", "map.tsv") + kMapUsage},
      {"no source",
       {"--map", "Map.TSV", "--output", "o.xml"},
       Summary("", "o.xml", "map.tsv") + kMapUsage},
      {"--from as well",
       {"guide.xml", "--map", "Map.TSV", "--from", "bbc1", "--output", "o.xml"},
       Summary("guide.xml", "o.xml", "map.tsv") +
           "\r\nError: --map cannot be combined with --from, --to or --display\r\n"},
      {"--display as well, before a missing source",
       {"missing.xml", "--display", "", "--map", "Map.TSV", "--output", "o.xml"},
       Summary("missing.xml", "o.xml", "map.tsv") +
           "\r\nError: --map cannot be combined with --from, --to or --display\r\n"},
      {"the source missing, before the map",
       {"missing.xml", "--map", "missing.tsv", "--output", "o.xml"},
       Summary("missing.xml", "o.xml", "missing.tsv") +
           "\r\nError: Source file does not exist\r\n"},
      {"the map missing",
       {"guide.xml", "--map", "Missing.tsv", "--output", "o.xml"},
       Summary("guide.xml", "o.xml", "missing.tsv") + "\r\nError: Map file does not exist\r\n"},
      {"the map a folder",
       {"guide.xml", "--map", "folder", "--output", "o.xml"},
       Summary("guide.xml", "o.xml", "folder") + "\r\nError: Map file does not exist\r\n"},
      {"a bad map line",
       {"guide.xml", "--map", "bad.tsv", "--output", "o.xml"},
       Summary("guide.xml", "o.xml", "bad.tsv") +
           "\r\nError: bad.tsv line 4: no tab after the old id\r\n"},
      {"the same mapping twice",
       {"guide.xml", "--map", "twice.tsv", "--output", "guide.xml"},
       Summary("guide.xml", "guide.xml", "twice.tsv") +
           "\r\nError: twice.tsv line 3: same mapping as line 1\r\n"},
  };
  // Taken once, after the extra files are written: no case may change anything, so the same
  // snapshot serves them all.
  const Files before = dir_.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = Run(c.arguments);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // Failed checks end with status 2 and put their message on standard output; failures while
    // reading the map, tested below, end with 1 and report on standard error.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

TEST_F(MapRun, AMapThatCannotBeReadEndsWithTheFailureReport) {
  // Only the owner may read the map now, which is what denies it to the other user in the first
  // case.
  ASSERT_EQ(chmod((dir_ / "Map.TSV").c_str(), 0600), 0);
  // The copy of the tool lives in a directory of its own, so it does not show up in the snapshots
  // of dir_.
  ScratchDirectory bin;
  const std::string tool = bin / "tunemender";
  std::filesystem::copy_file(TUNEMENDER_EXE, tool);
  // The other user has to be able to execute the copy, whatever the permissions of the built file
  // are.
  std::filesystem::permissions(tool, std::filesystem::perms::all);
  const Files before = dir_.Snapshot();
  // Opening, reading and closing the map each have their own number in the report, so a failure
  // put down to the wrong step is noticed. The first case gets its error from real file
  // permissions, the other two from the fault option.
  struct Case {
    const char* name;
    bool ordinary_user;
    std::string fault, report;
  } cases[] = {
      {"no permission to read it", true, "",
       "Exception IOError in module tunemender at 00000022.\r\nFile access denied.\r\n\r\n"},
      {"a read error", false, "read:1:5",
       "Exception IOError in module tunemender at 00000023.\r\nI/O error 5.\r\n\r\n"},
      {"a failing close", false, "close:1:5",
       "Exception IOError in module tunemender at 00000024.\r\nI/O error 5.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOptions options = In(dir_.path());
    options.fault = c.fault;
    if (c.ordinary_user) {
      options.run_as_uid = kOrdinaryUser;
      options.executable = tool;
    }
    const ToolResult r = RunTool({"guide.xml", "--map", "Map.TSV", "--output", "o.xml"}, options);
    EXPECT_EQ(r.out, Summary("guide.xml", "o.xml", "map.tsv"));
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), before) << "the map is read before the guide is opened";
  }
}

// Fitting a guide to a playlist's channels: an SD and an HD copy of one channel, a +1 hour copy,
// and the rest left out; the report says what was done and what the guide lacked.
TEST_F(MapRun, ClonesShiftsAndLeavesOutWithTheReport) {
  // Three rows share the old id bbc1, each asking for its own copy. The report counts rows, not
  // distinct old ids: those three are found and a and b are not, hence "3 of 5".
  WriteFile(dir_ / "fit.tsv",
            "bbc1\tbbc1.sd\tBBC One SD\n"
            "bbc1\tbbc1.hd\tBBC One HD\n"
            "bbc1\tbbc1.plus1\tBBC One +1\t+1\n"
            "a\ta2\n"
            "b\tb2\n");
  // The start is half an hour before the new year, so one hour more must carry through day, month
  // and year to 20270101003000. The stop "2027" is too short to shift and is counted once, for the
  // +1 copy alone. The map has no row for bbc1hd, so its channel and its programme are the one of
  // each left out.
  WriteFile(dir_ / "guide.xml",
            "<tv>\n"
            "  <channel id=\"bbc1\"><display-name>BBC One</display-name></channel>\n"
            "  <channel id=\"bbc1hd\"><display-name>BBC One HD</display-name></channel>\n"
            "  <programme start=\"20261231233000 +0000\" stop=\"2027\" channel=\"bbc1\">\n"
            "    <title>A</title>\n"
            "  </programme>\n"
            "  <programme channel=\"bbc1hd\" start=\"1\"><title>B</title></programme>\n"
            "</tv>\n");
  const ToolResult r =
      Run({"guide.xml", "--map", "fit.tsv", "--ONLY-MAPPED", "--output", "out.xml"});
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "fit.tsv") +
                       "Moved 3 of 5 channels.\r\n"
                       "Left out 1 channel and 1 programme.\r\n"
                       "Not in the guide: a, b\r\n"
                       "Not shifted: 1 time (shorter than YYYYMMDDhhmm).\r\n");
  EXPECT_EQ(r.exit_status, 0);
  // Copies stand together where the original stood, in the order of the map's rows, each with the
  // original's indentation.
  EXPECT_EQ(ReadFile(dir_ / "out.xml"),
            "<tv>\r\n"
            "  <channel id=\"bbc1.sd\"><display-name>BBC One SD</display-name></channel>\r\n"
            "  <channel id=\"bbc1.hd\"><display-name>BBC One HD</display-name></channel>\r\n"
            "  <channel id=\"bbc1.plus1\"><display-name>BBC One +1</display-name></channel>\r\n"
            "  <programme start=\"20261231233000 +0000\" stop=\"2027\" channel=\"bbc1.sd\">\r\n"
            "    <title>A</title>\r\n"
            "  </programme>\r\n"
            "  <programme start=\"20261231233000 +0000\" stop=\"2027\" channel=\"bbc1.hd\">\r\n"
            "    <title>A</title>\r\n"
            "  </programme>\r\n"
            "  <programme start=\"20270101003000 +0000\" stop=\"2027\" channel=\"bbc1.plus1\">\r\n"
            "    <title>A</title>\r\n"
            "  </programme>\r\n"
            "</tv>\r\n");
}

TEST_F(MapRun, NotInTheGuideListsTheFirstTenOldIds) {
  std::string map;
  // Thirteen ids, gone0 to gone12, none in the guide: ten are listed and the other three become
  // "and 3 more".
  for (int i = 0; i < 13; ++i) map += "gone" + std::to_string(i) + "\tx" + std::to_string(i) + "\n";
  WriteFile(dir_ / "many.tsv", map);
  const ToolResult r = Run({"guide.xml", "--map", "many.tsv", "--output", "out.xml"});
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "many.tsv") +
                       "Moved 0 of 13 channels.\r\nNot in the guide: gone0, gone1, gone2, gone3, "
                       "gone4, gone5, gone6, gone7, gone8, gone9, and 3 more\r\n");
  // Moving nothing at all is still a success.
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(MapRun, OnlyMappedNeedsAMap) {
  const ToolResult r =
      Run({"guide.xml", "--from", "a", "--to", "b", "--only-mapped", "--output", "out.xml"});
  // Spelled out because Summary does not fit: without --map the report shows from, to and
  // DisplayName instead of the map.
  EXPECT_EQ(r.out,
            "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nfrom: a\r\n"
            "to: b\r\nDisplayName: \r\n\r\nError: --only-mapped needs --map\r\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.xml"));
}

// A guide written as one line of 40 MB is remapped, cloned and left out in a few MiB.
TEST_F(MapRun, AOneLineGuideIsRemappedInBoundedMemory) {
  std::string guide = "<tv>";
  for (int c = 0; c < 20; ++c) {
    guide += "<channel id=\"c" + std::to_string(c) + "\"><display-name>C</display-name></channel>";
  }
  const std::string programme_tail =
      "\"><title>Title</title><desc>" + std::string(300, 'd') + "</desc></programme>";
  // Programmes go round the 20 channels in turn, so each channel gets about a twentieth of the
  // text. The loop stops at 40 MiB, with no line break anywhere.
  for (int i = 0; guide.size() < (40u << 20); ++i) {
    guide +=
        "<programme start=\"20260101000000\" channel=\"c" + std::to_string(i % 20) + programme_tail;
  }
  guide += "</tv>";
  WriteFile(dir_ / "line.xml", guide);
  // Kept for the size checks at the end, as the guide itself is freed before the tool starts.
  const size_t guide_size = guide.size();
  // The child's peak counts the pages it shares with this process when it starts: the guide,
  // and what earlier tests in this process freed, go back to the system first.
  std::string().swap(guide);
  malloc_trim(0);
  WriteFile(dir_ / "clone.tsv", "c1\tone\nc1\tone.plus1\t\t+1\nc2\ttwo\n");
  // Started without waiting, so that wait4 below can collect the peak memory of this one child.
  // Totals over all children would include earlier runs.
  const pid_t pid = StartTool(
      {"line.xml", "--map", "clone.tsv", "--only-mapped", "--output", "out.xml"}, dir_.path());
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  // The exit status can be read only from a child that ended normally, so a crash has to stop the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The sanitizers' own memory would swamp the figure.
  if (!TUNEMENDER_SANITIZED) {
    // Linux gives ru_maxrss in KiB, so the limit is 16 MiB, well below the 40 MiB guide: holding
    // the whole line in memory would fail.
    EXPECT_LT(usage.ru_maxrss, 16 * 1024) << "KiB at the peak";
  }
  const std::string out = ReadFile(dir_ / "out.xml");
  // c1 twice and c2 once: three twentieths of the programmes.
  EXPECT_GT(out.size(), guide_size / 20 * 3 * 9 / 10);
  // For 40 MiB the expected share is about 6.3 million bytes, accepted from about 5.7 to 6.9
  // million. The tenth either way leaves room for the channel elements and for new ids of another
  // length.
  EXPECT_LT(out.size(), guide_size / 20 * 3 * 11 / 10);
  EXPECT_NE(out.find("channel=\"one.plus1\""), std::string::npos);
  EXPECT_EQ(out.find("channel=\"c3\""), std::string::npos);
  // The guide ends without a line break, so the closing CRLF is the tool's own.
  EXPECT_TRUE(out.ends_with("</tv>\r\n"));
}

}  // namespace
