// What real guides carry: byte-order marks, legacy encodings, NUL bytes, huge lines, odd
// identifiers, CR-only line ends, pipes and devices as input. Bytes pass through unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_runner.hpp"

namespace {

using namespace std::string_literals;

// The file names are fixed, so this fits only runs from in.xml to out.xml.
std::string Summary(const std::string& from, const std::string& to, const std::string& display) {
  return "Running...\r\n\r\nSource: in.xml\r\nDestination: out.xml\r\nfrom: " + from +
         "\r\nto: " + to + "\r\nDisplayName: " + display + "\r\n";
}

TEST(BadInput, SurprisingBytesPassThroughAndOnlyTheTargetChanges) {
  // A guide written as one line of some megabytes, the target channel near its end.
  std::string filler;
  while (filler.size() < (6u << 20)) filler += R"(<programme channel="other"><title>T</title>)";
  // The input has no line end at all, so the tool has to handle more than 6 MiB as a single line,
  // and the target is reached only after all of it.
  const std::string one_line_in =
      "<tv>" + filler + R"(<channel id="a"><display-name>A</display-name></channel>)" + "</tv>";
  // A last line without a line end still gets a CRLF in the output.
  const std::string one_line_out = "<tv>" + filler +
                                   R"(<channel id="b"><display-name>B!</display-name></channel>)" +
                                   "</tv>\r\n";
  // An empty `display` means the option is not given. The `s` suffix keeps the bytes after a NUL,
  // where a plain literal would be cut at the first one. The literals around \xE7 are split
  // because the 'a' that follows is a hex digit and would be taken into the escape.
  struct Case {
    const char* name;
    std::string from, to, display, input, want;
  } cases[] = {
      {"byte-order mark", "a", "b", "", "\xEF\xBB\xBF<tv>\n<channel id=\"a\">\n",
       "\xEF\xBB\xBF<tv>\r\n<channel id=\"b\">\r\n"},
      {"ISO-8859-1 bytes in name and guide", "a", "b",
       "Fran\xE7"
       "ais",
       "<channel id=\"a\">\n<display-name>Fran\xE7"
       "aise</display-name>\n",
       "<channel id=\"b\">\r\n<display-name>Fran\xE7"
       "ais</display-name>\r\n"},
      {"NUL bytes", "a", "b", "", "<programme\0 channel=\"a\">\0\n"s,
       "<programme\0 channel=\"b\">\0\r\n"s},
      {"identifiers with spaces, colons and %20", "My Channel:1", "my%20channel", "",
       "<programme channel=\"My Channel:1\" start=\"1\">\n",
       "<programme channel=\"my%20channel\" start=\"1\">\r\n"},
      {"CR-only line ends join into one line", "a", "b", "", "<tv>\r<channel id=\"a\">\r</tv>\r",
       "<tv><channel id=\"b\"></tv>\r\n"},
      {"0x1A ends the guide", "a", "b", "", "<programme channel=\"a\">\n</tv>\x1a\r\n\n",
       "<programme channel=\"b\">\r\n</tv>\r\n"},
      {"a whole guide on one line", "a", "b", "B!", one_line_in, one_line_out},
      {"an enormous new identifier", "a", std::string(100'000, 'x'), "",
       "<programme channel=\"a\">\n",
       "<programme channel=\"" + std::string(100'000, 'x') + "\">\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteFile(dir / "in.xml", c.input);
    std::vector<std::string> args = {"in.xml", "--from",   c.from,   "--to",
                                     c.to,     "--output", "out.xml"};
    if (!c.display.empty()) args.insert(args.end(), {"--display", c.display});
    const ToolResult r = RunTool(args, In(dir.path()));
    // The summary names DisplayName even when the option was not given, with nothing after it.
    EXPECT_EQ(r.out, Summary(c.from, c.to, c.display));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(ReadFile(dir / "in.xml"), c.input);
    EXPECT_EQ(ReadFile(dir / "out.xml"), c.want);
  }
}

// A 0x1A inside a guide (in a comment, here) still ends it, in every mode; what followed it is
// counted in the report, and a shortened result never takes the place of a whole file.
TEST(BadInput, AMarkThatCutsTheGuideShortIsToldAndNeverReplacesAFile) {
  // After the mark come " -->" and its line end (5 bytes), the second programme line (25) and
  // "</tv>" with its line end (6): the 36 bytes the messages must name. Changing this text changes
  // that number.
  const std::string guide =
      "<tv>\n<channel id=\"a\"/>\n<programme channel=\"a\"/>\n<!-- \x1a -->\n"
      "<programme channel=\"a\"/>\n</tv>\n";
  const std::string line = "Stopped at a 0x1A byte: 36 bytes after it were not copied.\r\n";
  const std::string refused =
      "\r\nError: Stopped at a 0x1A byte: 36 bytes after it were not "
      "copied\r\n";
  // Each mode runs with one thread and with the default number where it takes the option, because
  // the count must come out the same however the guide is divided. The list file names "b" as its
  // tvg-id, so all of them have a channel to work with.
  const std::vector<std::vector<std::string>> modes = {
      {"--from", "a", "--to", "b"},
      {"--map", "map.tsv", "--threads", "1"},
      {"--map", "map.tsv"},  // passed in pieces by workers
      {"--playlist", "list.m3u", "--threads", "1"},
      {"--playlist", "list.m3u"},
  };
  for (const bool gzip : {false, true}) {
    for (const std::vector<std::string>& mode : modes) {
      SCOPED_TRACE(mode[0] + " " + mode.back() + (gzip ? ", gzip" : ""));
      ScratchDirectory dir;
      WriteFile(dir / "map.tsv", "a\tb\n");
      WriteFile(dir / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"b\",A\n");
      WriteFile(dir / "in.xml", guide);
      if (gzip) {
        // The expected count stays 36 for the gzip input: it is of bytes of the text, not of the
        // compressed file.
        ASSERT_EQ(system(("gzip -c " + dir / "in.xml" + " > " + dir / "in.gz.xml").c_str()), 0);
      }
      const std::string input = gzip ? "in.gz.xml" : "in.xml";
      // Only the output differs between the runs, so a refusal below can be due to nothing but the
      // file it would replace.
      const auto run = [&](const std::string& output) {
        std::vector<std::string> args = {input};
        args.insert(args.end(), mode.begin(), mode.end());
        args.insert(args.end(), {"--output", output});
        return RunTool(args, In(dir.path()));
      };
      // To a new file: written as far as the mark, and told.
      ToolResult r = run("out.xml");
      EXPECT_EQ(r.exit_status, 0) << r.err;
      // Stops here if the output is too short; otherwise the subtraction below would wrap and
      // substr would throw.
      ASSERT_GE(r.out.size(), line.size());
      EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line);
      // Only the start is compared, since the modes need not write the same text; the '\r' shows
      // that line ends were already rewritten as CRLF.
      EXPECT_EQ(ReadFile(dir / "out.xml").substr(0, 5), "<tv>\r");
      // In place, or over an earlier output: refused, and every file as it was.
      WriteFile(dir / "out.xml", "earlier");
      // Taken after "earlier" is written, so the comparison covers the old output as well as the
      // input, and would show a temporary file left behind.
      const auto before = dir.Snapshot();
      for (const std::string& output : {input, std::string("out.xml")}) {
        SCOPED_TRACE(output);
        r = run(output);
        // The same cut that was a mere notice with status 0 for a new file is an error here.
        EXPECT_EQ(r.exit_status, 2);
        ASSERT_GE(r.out.size(), refused.size());
        EXPECT_EQ(r.out.substr(r.out.size() - refused.size()), refused);
        EXPECT_EQ(dir.Snapshot(), before);
      }
    }
  }
  // From standard input, what followed the mark is counted as it is read.
  ScratchDirectory dir;
  WriteFile(dir / "in.xml", guide);
  // "-" names standard input as the source. The shell sends the tool's standard output to a file,
  // because the text has to be read back after system() returns.
  const std::string script = "cd '" + dir.path() + "' && '" + TUNEMENDER_EXE +
                             "' - --from a --to b --output out.xml < in.xml > console";
  ASSERT_EQ(system(script.c_str()), 0);
  const std::string console = ReadFile(dir / "console");
  EXPECT_EQ(console.substr(console.size() - line.size()), line);
  // Line ends alone after the mark lose nothing: no word of it.
  WriteFile(dir / "in.xml", "<tv>\n</tv>\x1a\r\n");
  // Writing in place was refused above when text was lost. Here only a CRLF follows the mark, so
  // the same kind of run must succeed.
  const ToolResult r =
      RunTool({"in.xml", "--from", "a", "--to", "b", "--output", "in.xml"}, In(dir.path()));
  EXPECT_EQ(r.exit_status, 0);
  // The whole output is compared, so a notice about the mark would fail the test. Summary cannot
  // serve, as the destination here is in.xml.
  EXPECT_EQ(r.out,
            "Running...\r\n\r\nSource: in.xml\r\nDestination: in.xml\r\nfrom: a\r\nto: "
            "b\r\nDisplayName: \r\n");
}

TEST(BadInput, AnEmptyNewIdentifierIsAMissingSetting) {
  ScratchDirectory dir;
  WriteFile(dir / "in.xml", "<channel id=\"a\">\n");
  // The shell hands over '' as two apostrophes, which the apostrophe rule makes empty.
  for (const std::string to : {"", "''"}) {
    const ToolResult r =
        RunTool({"in.xml", "--from", "a", "--to", to, "--output", "out.xml"}, In(dir.path()));
    // Both spellings must show an empty "to:", so the two apostrophes are gone before the summary
    // is printed.
    EXPECT_EQ(r.out.substr(0, Summary("a", "", "").size()), Summary("a", "", ""));
    // After the summary the tool asks for its parameters instead of starting; the run then ends
    // with status 2 and creates no output.
    EXPECT_NE(r.out.find("Enter parameters:\r\n"), std::string::npos);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xml"));
  }
}

TEST(BadInput, APipeOrADeviceIsReadLikeAFile) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "in.xml").c_str(), 0644), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the feeder needs its own thread
  // while RunTool runs the reader.
  std::thread feeder([&] {
    const int fd = open((dir / "in.xml").c_str(), O_WRONLY);
    // The text does not end in a line end, yet the output below must.
    const std::string guide = "<channel id=\"a\">\n<programme channel=\"a\">";
    EXPECT_EQ(write(fd, guide.data(), guide.size()), static_cast<ssize_t>(guide.size()));
    // Closing the only writer is what gives the tool its end of file; without it the run would
    // wait for ever.
    close(fd);
  });
  const ToolResult fifo =
      RunTool({"in.xml", "--from", "a", "--to", "b", "--output", "out.xml"}, In(dir.path()));
  // A std::thread still joinable when destroyed ends the whole process, so the join comes before
  // the checks.
  feeder.join();
  EXPECT_EQ(fifo.exit_status, 0);
  EXPECT_EQ(fifo.err, "");
  EXPECT_EQ(ReadFile(dir / "out.xml"), "<channel id=\"b\">\r\n<programme channel=\"b\">\r\n");

  // The device gives end of file at the first read, which makes an empty guide, not an error.
  const ToolResult null =
      RunTool({"/dev/null", "--from", "a", "--to", "b", "--output", "out.xml"}, In(dir.path()));
  EXPECT_EQ(null.exit_status, 0);
  EXPECT_EQ(null.err, "");
  // out.xml still held the result of the FIFO run, so an empty file shows that it was replaced.
  EXPECT_EQ(ReadFile(dir / "out.xml"), "");
}

}  // namespace
