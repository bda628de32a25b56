// The built tool, run as a user runs it: standard output, standard error, exit status and the
// files left behind, compared byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

// Starts the built tool in a scratch folder that belongs to one test and compares what a user
// would see. A test writes its input files into `dir_`, starts the tool through `Run`, and checks
// the returned `ToolResult` against text composed by `Summary`, `Report` or the usage constants.
// Most tests then take a `Snapshot` of the folder, so a stray, missing or altered file fails them
// as surely as wrong console text. `kGuide` and `kGuideMoved` are the input and expected output
// that most rewriting tests share. The exit statuses form a scheme: 0 for success, 2 for settings
// or a source that cannot be used, 1 for a reported failure, 141 for a console whose reader has
// gone.
std::string Summary(const std::string& source, const std::string& destination,
                    const std::string& from, const std::string& to,
                    const std::string& display = "") {
  // A label is printed even when its value is empty, so a run without --to still shows "to: " and
  // its CR LF.
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nfrom: " + from + "\r\nto: " + to + "\r\nDisplayName: " + display + "\r\n";
}

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
  // be negative, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A small guide with mixed line ends and no final line end.
const std::string kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tv>\n"
    "  <channel id=\"old.tv\">\r\n"
    "    <display-name>Old TV</display-name>\n"
    "  </channel>\n"
    "  <channel id=\"other.tv\">\n"
    "    <display-name>Other</display-name>\n"
    "  </channel>\n"
    "  <programme start=\"20261222180000 +0000\" channel=\"old.tv\">\r\n"
    "    <title>News</title>\n"
    "  </programme>\n"
    "  <programme start=\"20261222180000 +0000\" channel=\"other.tv\">\n"
    "  </programme>\n"
    "</tv>";

// What `kGuide` becomes when old.tv moves to new.tv without --display: the channel's id and its
// programme's attribute change, the display name and other.tv stay. Line ends that were already CR
// LF are not doubled, and the last line, which had no end, gains one.
const std::string kGuideMoved =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<tv>\r\n"
    "  <channel id=\"new.tv\">\r\n"
    "    <display-name>Old TV</display-name>\r\n"
    "  </channel>\r\n"
    "  <channel id=\"other.tv\">\r\n"
    "    <display-name>Other</display-name>\r\n"
    "  </channel>\r\n"
    "  <programme start=\"20261222180000 +0000\" channel=\"new.tv\">\r\n"
    "    <title>News</title>\r\n"
    "  </programme>\r\n"
    "  <programme start=\"20261222180000 +0000\" channel=\"other.tv\">\r\n"
    "  </programme>\r\n"
    "</tv>\r\n";

using Files = std::map<std::string, std::string>;

// gtest builds a new fixture object for each test, so files written by one test are not seen by
// the next.
class EndToEnd : public ::testing::Test {
 protected:
  ToolResult Run(const std::vector<std::string>& arguments, Stdout out = Stdout::Captured) {
    // The tool runs inside the scratch folder, so the relative names in the arguments mean files
    // there. A test that needs more than a choice of standard output, such as another user, fills
    // in its own ToolOptions.
    ToolOptions options = In(dir_.path());
    options.out = out;
    return RunTool(arguments, options);
  }
  ScratchDirectory dir_;
};

// Giving no arguments counts as asking for help and succeeds, whereas incomplete settings print
// the same text with status 2.
TEST_F(EndToEnd, NoArgumentsPrintsTheUsageTextAlone) {
  const ToolResult r = Run({});
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(EndToEnd, HelpAndVersionAsTheOnlyArgument) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"--help"}, HelpText()},
      {{"-h"}, HelpText()},
      {{"--version"}, "tunemender " TUNEMENDER_VERSION "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ToolResult r = Run(c.arguments);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
  // Beside other arguments they are paths like any other word.
  const ToolResult r = Run({"--help", "--output", "x"});
  // --help lands in the source position here. With --from and --to absent the settings are
  // incomplete, so the usage text follows the summary, not the help text.
  EXPECT_EQ(r.out, Summary("--help", "x", "", "") + kUsage);
  EXPECT_EQ(r.exit_status, 2);
}

TEST_F(EndToEnd, IncompleteSettingsPrintTheSummaryThenTheUsageText) {
  WriteFile(dir_ / "guide.xml", kGuide);
  // Only --to is missing. On a case-sensitive file system no file is called Guide.XML, yet no
  // source error is expected: incomplete settings end the run before the source matters. The
  // option name is accepted in capitals, and the summary shows both paths in lower case.
  const ToolResult r = Run({"Guide.XML", "--from", "old.tv", "--OUTPUT", "Out.xml"});
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "old.tv", "") + kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 2) << "a run that did no work must not look like success";
  EXPECT_EQ(dir_.Snapshot(), (Files{{"guide.xml", kGuide}}));
}

TEST_F(EndToEnd, AMissingSourceIsReportedAndNothingIsCreated) {
  // A folder at the source path has to be reported just like a path with nothing there.
  ASSERT_EQ(mkdir((dir_ / "folder.xml").c_str(), 0755), 0);
  for (const std::string source : {"missing.xml", "folder.xml"}) {
    SCOPED_TRACE(source);
    const ToolResult r = Run({source, "--from", "a", "--to", "b", "--output", "out.xml"});
    EXPECT_EQ(r.out,
              Summary(source, "out.xml", "a", "b") + "\r\nError: Source file does not exist\r\n");
    EXPECT_EQ(r.err, "");
    // This error belongs to standard output and gives status 2, unlike the failure reports, which
    // go to standard error with status 1.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(dir_.Snapshot(), (Files{{"folder.xml", "<dir>"}}));
  }
}

TEST_F(EndToEnd, ACompleteRunWritesTheRewrittenCopy) {
  // Whatever stood at the output path before goes entirely: an empty file is used as it is, a
  // longer one is emptied first.
  const std::vector<std::optional<std::string>> earlier_outputs = {
      std::nullopt, "", "old contents", kGuideMoved + "old contents that must go entirely"};
  for (const std::optional<std::string>& earlier : earlier_outputs) {
    SCOPED_TRACE(earlier ? "earlier output of " + std::to_string(earlier->size()) + " bytes"
                         : "no earlier output");
    // Removing a path that does not exist only returns false, so the first pass, with no out.xml
    // yet, is fine.
    std::filesystem::remove(dir_ / "out.xml");
    WriteFile(dir_ / "guide.xml", kGuide);
    // nullopt leaves no file at all, while an empty string creates a file of zero bytes; the two
    // are separate cases. In the longest case the old file begins with the very bytes expected, so
    // only a tail left behind could give away a missing truncation.
    if (earlier) WriteFile(dir_ / "out.xml", *earlier);
    const ToolResult r =
        Run({"guide.xml", "--from", "old.tv", "--to", "new.tv", "--output", "out.xml"});
    EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "old.tv", "new.tv"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(dir_.Snapshot(), (Files{{"guide.xml", kGuide}, {"out.xml", kGuideMoved}}));
  }
}

// Room as large as the input is reserved for the output; what the result does not use is given
// back, here almost all of it, since 0x1A ends the input after its first line (what follows it
// is line ends alone, so nothing of the guide is lost).
TEST_F(EndToEnd, RoomReservedForTheOutputAndNotUsedIsGivenBack) {
  // The input is 4 MiB and 6 bytes, of which 5 come before the 0x1A; the output is the 6 bytes of
  // "<tv>" with CR LF.
  const std::string guide = "<tv>\n\x1a" + std::string(4 << 20, '\n');
  // One pass writes a separate output, the other replaces the input.
  for (const std::string output : {"out.xml", "guide.xml"}) {
    SCOPED_TRACE(output);
    WriteFile(dir_ / "guide.xml", guide);
    const ToolResult r = Run({"guide.xml", "--from", "a", "--to", "b", "--output", output});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir_ / output), "<tv>\r\n");
    struct stat info;
    ASSERT_EQ(stat((dir_ / output).c_str(), &info), 0);
    // The file size would not reveal blocks reserved past the end, so the allocation itself is
    // measured. st_blocks counts units of 512 bytes: 64 KiB is 128 units, while a kept reservation
    // of 4 MiB would be 8192.
    EXPECT_LE(info.st_blocks * 512, 64 * 1024) << "blocks still held past the end";
    std::filesystem::remove(dir_ / "out.xml");
  }
}

// A guide written as one line of any length, and a compressed bomb of one line, go through the
// single-channel mode in a few MiB, with the output byte for byte as the line rules make it.
TEST_F(EndToEnd, ALineOfAnyLengthTakesAFewMegabytes) {
  std::string guide =
      "<tv><channel id=\"b\"><display-name>B</display-name></channel>"
      "<channel id=\"a\"><display-name>A</display-name></channel>";
  const std::string programme = "<programme channel=\"a\"><title>T</title></programme>";
  while (guide.size() < (48u << 20)) guide += programme;
  guide += "</tv>\n";
  WriteFile(dir_ / "line.xml", guide);
  std::string want = guide;
  // The offset 4 skips id=" to reach the value. Only the channel's id changes in the expected
  // text: the programmes further along the same line keep channel="a".
  want.replace(want.find("id=\"a\"") + 4, 1, "new");
  // The 15 characters are the 14 of the tag and the B after it. That name belongs to channel b,
  // not to the channel being moved.
  want.replace(want.find("<display-name>B"), 15, "<display-name>N");  // the line's first name
  want.replace(want.size() - 1, 1, "\r\n");
  WriteFile(dir_ / "want.xml", want);
  // Swapping with an empty temporary releases the memory, which clear() need not do. Both texts
  // are on disk by now, so the test does not hold about 96 MiB while the run is measured.
  std::string().swap(guide);
  std::string().swap(want);
  const long peak =
      PeakOfRun({"line.xml", "--from", "a", "--to", "new", "--display", "N", "--output", "out.xml"},
                dir_.path());
  // A result of -1 would satisfy the upper bound below, so it has to be ruled out first.
  ASSERT_NE(peak, -1);
  // Sanitizers need memory of their own, so the bound applies to plain builds only; the output is
  // compared in both.
  if (!TUNEMENDER_SANITIZED) {
    // 24 MiB is half the length of the line, so a run that held the whole line in memory would
    // fail.
    EXPECT_LT(peak, 24 * 1024) << "KiB at the peak";
  }
  // EXPECT_EQ would print both texts of some 48 MiB on a mismatch; comparing inside EXPECT_TRUE
  // does not.
  EXPECT_TRUE(ReadFile(dir_ / "out.xml") == ReadFile(dir_ / "want.xml"));

  // The operator / binds tighter than +, so the path is joined before it is appended to the
  // command. The data is 500,000,000 zero bytes without a line end.
  ASSERT_EQ(system(("head -c 500000000 /dev/zero | gzip -1 > " + dir_ / "bomb.gz").c_str()), 0);
  const long bomb_peak =
      PeakOfRun({"bomb.gz", "--from", "a", "--to", "b", "--output", "/dev/null"}, dir_.path());
  ASSERT_NE(bomb_peak, -1);
  if (!TUNEMENDER_SANITIZED) {
    EXPECT_LT(bomb_peak, 24 * 1024) << "KiB at the peak";
  }
}

// A last line without an end gains CR LF, but an empty input has no line, so the output must be
// zero bytes long.
TEST_F(EndToEnd, AnEmptyInputGivesAnEmptyOutput) {
  WriteFile(dir_ / "empty.xml", "");
  const ToolResult r = Run({"empty.xml", "--from", "a", "--to", "b", "--output", "out.xml"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Snapshot(), (Files{{"empty.xml", ""}, {"out.xml", ""}}));
}

TEST_F(EndToEnd, AnInPlaceRunReplacesTheInputAndKeepsItsPermissions) {
  struct Case {
    std::string input, source_arg, output_arg;
  } cases[] = {
      {"guide.xml", "guide.xml", "guide.xml"},
      {"guide", "guide", "guide"},
      {"Guide.Xml", "'Guide.Xml'", "Guide.Xml"},  // apostrophes go before the paths compare
      {"x.y.z", "x.y.z", "x.y.z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_arg);
    WriteFile(dir_ / c.input, kGuide);
    ASSERT_EQ(chmod((dir_ / c.input).c_str(), 0640), 0);
    const ToolResult r =
        Run({c.source_arg, "--from", "old.tv", "--to", "new.tv", "--output", c.output_arg});
    // The summary shows the path in lower case and without apostrophes, while the file on disk
    // must keep its own spelling, as the snapshot checks.
    const std::string shown = Lower(c.input);
    EXPECT_EQ(r.out, Summary(shown, shown, "old.tv", "new.tv"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(dir_.Snapshot(), (Files{{c.input, kGuideMoved}})) << "no temporary file is left";
    struct stat info;
    ASSERT_EQ(stat((dir_ / c.input).c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The snapshot expects a single file, so this one must go before the next case writes another
    // name.
    ASSERT_EQ(unlink((dir_ / c.input).c_str()), 0);
  }
}

// A nightly job run by root must leave the guide to its owner, so the media server can still
// replace it; an ordinary user, who cannot give a file away, still gets the result.
TEST_F(EndToEnd, AnInPlaceResultKeepsTheInputsOwnerWherePossible) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  WriteFile(dir_ / "guide.xml", kGuide);
  ASSERT_EQ(chown((dir_ / "guide.xml").c_str(), kOrdinaryUser, kOrdinaryUser), 0);
  const std::vector<std::string> args = {"guide.xml", "--from",   "old.tv",   "--to",
                                         "new.tv",    "--output", "guide.xml"};
  ToolResult r = Run(args);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "guide.xml"), kGuideMoved);
  struct stat info;
  ASSERT_EQ(stat((dir_ / "guide.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(kOrdinaryUser));
  EXPECT_EQ(info.st_gid, static_cast<gid_t>(kOrdinaryUser));

  // Now the guide belongs to root and an ordinary user moves it in place (the folder is open to
  // all): the owner cannot be kept, and that is no failure.
  WriteFile(dir_ / "guide.xml", kGuide);
  ASSERT_EQ(chown((dir_ / "guide.xml").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((dir_ / "guide.xml").c_str(), 0644), 0);
  // The copy lets the ordinary user start the tool even if the build tree is closed to that user.
  ScratchDirectory bin;
  const std::string tool = bin / "tunemender";
  std::filesystem::copy_file(TUNEMENDER_EXE, tool);
  std::filesystem::permissions(tool, std::filesystem::perms::all);
  ToolOptions options = In(dir_.path());
  options.run_as_uid = kOrdinaryUser;
  options.executable = tool;
  r = RunTool(args, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "guide.xml"), kGuideMoved);
  ASSERT_EQ(stat((dir_ / "guide.xml").c_str(), &info), 0);
  // The root-owned file has mode 0644, which this user cannot write to. The run succeeds because
  // the file is replaced, which needs write access to the folder only, and the new file belongs to
  // its creator.
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(kOrdinaryUser));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(EndToEnd, PathsDifferingInLetterCaseOnlyNameTwoFilesOnLinux) {
  WriteFile(dir_ / "Guide.xml", kGuide);
  const ToolResult r =
      Run({"Guide.xml", "--from", "old.tv", "--to", "new.tv", "--output", "guide.xml"});
  // Both paths look alike in the summary, but the files are told apart by the names as typed, so
  // this is an ordinary run that leaves the input alone.
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml", "old.tv", "new.tv"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir_.Snapshot(), (Files{{"Guide.xml", kGuide}, {"guide.xml", kGuideMoved}}));
}

// Giving the same path twice is a valid in-place run; what is refused is reaching the input by
// another spelling or link.
TEST_F(EndToEnd, AnOutputThatNamesTheInputFileIsRefusedAndNothingIsTouched) {
  WriteFile(dir_ / "guide.xml", kGuide);
  WriteFile(dir_ / "old.~tm", kGuide);
  // A hard link shares no text with the input's path, so comparing names alone could not detect
  // it.
  ASSERT_EQ(link((dir_ / "guide.xml").c_str(), (dir_ / "hard.xml").c_str()), 0);
  ASSERT_EQ(symlink("guide.xml", (dir_ / "soft.xml").c_str()), 0);
  const Files before = dir_.Snapshot();
  struct Case {
    std::string source, output;
  } cases[] = {
      {"guide.xml", "./guide.xml"},
      {"guide.xml", dir_ / "guide.xml"},
      {"guide.xml", "hard.xml"},
      {"guide.xml", "soft.xml"},
      {"soft.xml", "guide.xml"},
      {"old.~tm", "old.~tm"},  // an in-place run whose temporary file would be the input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.output);
    const ToolResult r =
        Run({c.source, "--from", "old.tv", "--to", "new.tv", "--output", c.output});
    // The absolute scratch path may contain capitals, so the output is lowered; the sources here
    // are already in lower case.
    EXPECT_EQ(r.out, Summary(c.source, Lower(c.output), "old.tv", "new.tv"));
    EXPECT_EQ(r.err, Report("00000031", "I/O error 32"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

TEST_F(EndToEnd, AnOutputThatCannotBeCreatedOrWrittenEndsWithTheFailureReport) {
  WriteFile(dir_ / "guide.xml", kGuide);
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  const Files before = dir_.Snapshot();
  struct Case {
    std::string output, report;
  } cases[] = {
      {"nowhere/out.xml", Report("00000030", "Invalid filename")},
      {"guide.xml/out.xml", Report("00000030", "Invalid filename")},  // ENOTDIR
      {"sub", Report("00000030", "File access denied")},
      {"/dev/full", Report("00000050", "I/O error 28")},
  };
  // The first three outputs fail when they are created and share one step number. /dev/full opens
  // normally and refuses the write with ENOSPC, error 28, so it reports a later step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ToolResult r =
        Run({"guide.xml", "--from", "old.tv", "--to", "new.tv", "--output", c.output});
    EXPECT_EQ(r.out, Summary("guide.xml", c.output, "old.tv", "new.tv"));
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

TEST_F(EndToEnd, AConsoleThatCannotBeWrittenEndsWithTheFailureReport) {
  WriteFile(dir_ / "guide.xml", kGuide);
  const std::vector<std::string> args = {"guide.xml", "--from",   "old.tv", "--to",
                                         "new.tv",    "--output", "out.xml"};
  {
    SCOPED_TRACE("descriptor 1 closed: checked before any file is opened");
    // open() returns the lowest free descriptor. With 1 closed, a file opened by the run could
    // take that number and receive the console text.
    const ToolResult r = Run(args, Stdout::Closed);
    EXPECT_EQ(r.err, Report("00000010", "I/O error 105"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), (Files{{"guide.xml", kGuide}}));
  }
  {
    // The console is written as each text is given: the summary fails before the work begins.
    SCOPED_TRACE("full console");
    const ToolResult r = Run(args, Stdout::Full);
    EXPECT_EQ(r.err, Report("00000011", "I/O error 28"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), (Files{{"guide.xml", kGuide}}));
  }
  {
    // Not killed by SIGPIPE either: it ends as Unix tools do, quietly, with SIGPIPE's status.
    SCOPED_TRACE("reader gone");
    // The empty argument list covers the usage text and `args` the summary, so both kinds of first
    // console write meet the closed pipe.
    for (const std::vector<std::string>& run : {std::vector<std::string>{}, args}) {
      const ToolResult r = Run(run, Stdout::ReaderGone);
      EXPECT_EQ(r.err, "");
      // 141 is 128 plus 13, the number of SIGPIPE on Linux, as a shell would show it.
      EXPECT_EQ(r.exit_status, 141);
      EXPECT_EQ(dir_.Snapshot(), (Files{{"guide.xml", kGuide}}));
    }
  }
}

// The typical run: guide.xml --from old.tv --to new.tv --display NewTV --output guide.xml
TEST_F(EndToEnd, TheTypicalInPlaceRunMovesTheChannelAndRenamesIt) {
  WriteFile(dir_ / "guide.xml",
            "<tv>\n"
            "<channel id=\"old.tv\">\n"
            "<display-name>Old TV</display-name>\n"
            "<display-name lang=\"de\">Altes TV</display-name>\n"
            "<display-name>OTV</display-name>\n"
            "</channel>\n"
            "<channel id=\"sister.tv\">\n"
            "<display-name>Sister</display-name>\n"
            "</channel>\n"
            "<programme start=\"1\" channel=\"old.tv\"><title>A</title></programme>\n"
            "<programme start=\"1\" channel=\"sister.tv\"><title>B</title></programme>\n"
            "<programme start=\"2\" channel=\"old.tv\"><title>C</title></programme>\n"
            "</tv>\n");
  const ToolResult r = Run({"guide.xml", "--from", "old.tv", "--to", "new.tv", "--display", "NewTV",
                            "--output", "guide.xml"});
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml", "old.tv", "new.tv", "NewTV"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  // Both plain display names of the moved channel become NewTV, while the one with a lang
  // attribute keeps its text. The sister channel and its programme change only in their line ends.
  EXPECT_EQ(dir_.Snapshot(),
            (Files{{"guide.xml",
                    "<tv>\r\n"
                    "<channel id=\"new.tv\">\r\n"
                    "<display-name>NewTV</display-name>\r\n"
                    "<display-name lang=\"de\">Altes TV</display-name>\r\n"
                    "<display-name>NewTV</display-name>\r\n"
                    "</channel>\r\n"
                    "<channel id=\"sister.tv\">\r\n"
                    "<display-name>Sister</display-name>\r\n"
                    "</channel>\r\n"
                    "<programme start=\"1\" channel=\"new.tv\"><title>A</title></programme>\r\n"
                    "<programme start=\"1\" channel=\"sister.tv\"><title>B</title></programme>\r\n"
                    "<programme start=\"2\" channel=\"new.tv\"><title>C</title></programme>\r\n"
                    "</tv>\r\n"}}));
}

}  // namespace
