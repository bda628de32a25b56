// Compressed guides, end to end: gzip and xz read by content and written by name (or kept in
// place), formats that cannot be read refused before anything is created, damaged data reported
// as a failure, and the system's own gzip and xz as the judges of every compressed result.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

using namespace std::string_literals;

// What a run with Args prints to standard output. The channel names and display name are fixed
// here and in Args, so the two must change together. Runs that fail partway print this too, and a
// refusal adds its error line after it.
std::string Summary(const std::string& source, const std::string& destination) {
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nfrom: old.tv\r\nto: new.tv\r\nDisplayName: New\r\n";
}

// A guide of about `programmes` programmes, some on the target channel.
std::string MakeGuide(int programmes) {
  std::string guide =
      "<tv>\n  <channel id=\"old.tv\">\n    <display-name>Old</display-name>\n  </channel>\n";
  for (int i = 0; i < programmes; ++i) {
    // Every third programme, from the first on, is on old.tv. The start grows by 1800 as a plain
    // number, so i = 1 gives 20261222001800. Lines end in \r\n here and \n elsewhere, so a run
    // that evened out line ends would change the text. The title numbers do not repeat until i
    // reaches 100003, as that is a prime.
    guide += "  <programme start=\"" + std::to_string(20261222000000LL + i * 1800) +
             " +0000\" channel=\"" + (i % 3 == 0 ? "old.tv" : "other.tv") +
             "\">\r\n    <title>Programme " + std::to_string(i * 7919LL % 100'003) +
             "</title>\n  </programme>\n";
  }
  return guide + "</tv>\n";
}

// Runs a shell command in `dir`; true when it exits 0.
bool Shell(const ScratchDirectory& dir, const std::string& command) {
  // The change of directory happens in the shell's own process, so the test's working directory
  // stays put, and a failed cd keeps the command from running. The path stands in single quotes
  // and must not contain one.
  return std::system(("cd '" + dir.path() + "' && " + command).c_str()) == 0;
}

// What the system's own `tool` (gzip or xz) makes of a compressed file: its text, after checking
// it.
std::string Decompressed(const ScratchDirectory& dir, const std::string& tool,
                         const std::string& name) {
  // Testing first gives a failure of its own for a bad check value, apart from a wrong text. Both
  // are EXPECTs, so the caller still gets a text to compare.
  EXPECT_TRUE(Shell(dir, tool + " -t '" + name + "'")) << tool << " -t rejects " << name;
  EXPECT_TRUE(Shell(dir, tool + " -dc '" + name + "' > decompressed.tmp"));
  const std::string text = ReadFile(dir / "decompressed.tmp");
  // Removed at once, so that a later Snapshot of the directory does not include it.
  std::remove((dir / "decompressed.tmp").c_str());
  return text;
}

// The same name as source and output asks for an in-place run.
std::vector<std::string> Args(const std::string& source, const std::string& output) {
  return {source, "--from", "old.tv", "--to", "new.tv", "--display", "New", "--output", output};
}

// GoogleTest builds a new fixture for each test, so each has its own directory and may overwrite
// the files in it. The wanted texts come from the tool's own plain runs: these tests compare
// compressed runs with plain ones and do not judge the edit itself.
class CompressedGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    guide_ = MakeGuide(3000);
    second_ = MakeGuide(40);
    WriteFile(dir_ / "guide.xml", guide_);
    WriteFile(dir_ / "second.xml", second_);
    // The plain runs give the text every compressed run must give.
    ASSERT_EQ(RunTool(Args("guide.xml", "want.xml"), In(dir_.path())).exit_status, 0);
    want_ = ReadFile(dir_ / "want.xml");
    // Gzip members and xz streams set end to end decompress to their texts end to end, so the
    // plain counterpart of a two-part input is the two guides joined.
    WriteFile(dir_ / "joined.xml", guide_ + second_);
    // This overwrites want.xml, which is why the first result was read into want_ before it.
    ASSERT_EQ(RunTool(Args("joined.xml", "want.xml"), In(dir_.path())).exit_status, 0);
    want_joined_ = ReadFile(dir_ / "want.xml");
    WriteFile(dir_ / "empty.xml", "");
  }

  ScratchDirectory dir_;
  // empty_ is never assigned: it is the text wanted from a member that holds nothing.
  std::string guide_, second_, want_, want_joined_, empty_;
};

TEST_F(CompressedGuide, EveryFormatReadsToTheSameTextAndWritesAsAsked) {
  struct Case {
    const char* name;
    // Where two commands make one input, parentheses group them so that the redirection takes the
    // output of both.
    std::string make;             // a shell command that writes the input file `in`
    std::string extension, tool;  // the tool that reads the format back
    const std::string* want;
  } cases[] = {
      {"plain", "cp guide.xml in", "", "", &want_},
      {"gzip, one member", "gzip -6 -c guide.xml > in", ".gz", "gzip", &want_},
      {"gzip, two members", "(gzip -c guide.xml; gzip -1 -c second.xml) > in", ".gz", "gzip",
       &want_joined_},
      {"gzip, an empty member after one", "(gzip -c guide.xml; gzip -c empty.xml) > in", ".gz",
       "gzip", &want_},
      {"gzip, only an empty member", "gzip -c empty.xml > in", ".gz", "gzip", &empty_},
      {"xz, one stream", "xz -1 -c guide.xml > in", ".xz", "xz", &want_},
      {"xz, two streams", "(xz -1 -c guide.xml; xz -0 -c second.xml) > in", ".xz", "xz",
       &want_joined_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The final name says nothing of compression, so the tool can tell the format only from the
    // content.
    ASSERT_TRUE(Shell(dir_, c.make + " && mv in in.guide"));
    const std::string input = ReadFile(dir_ / "in.guide");
    // The in-place run comes last because it replaces in.guide, which the other two read and then
    // compare with the copy in `input`. For the plain case the extension is empty, and the first
    // two runs are the same.
    struct Run {
      std::string output;
      bool in_place;
    } runs[] = {
        {"out.xml", false},                // plain out, whatever came in
        {"out.xml" + c.extension, false},  // the same format out, by the name
        {"in.guide", true},                // in place keeps the input's format
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.output);
      if (run.in_place) WriteFile(dir_ / "in.guide", input);
      const ToolResult r = RunTool(Args("in.guide", run.output), In(dir_.path()));
      EXPECT_EQ(r.out, Summary("in.guide", run.output));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
      // The tool that reads a result back follows the output's name, .gz or .xz, except in place,
      // where in.guide has no such ending and the input's format decides.
      const bool compressed = run.in_place ? !c.tool.empty() : run.output.ends_with("z");
      const std::string text =
          compressed ? Decompressed(dir_, c.tool, run.output) : ReadFile(dir_ / run.output);
      // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two whole guides.
      EXPECT_TRUE(text == *c.want)
          << text.size() << " bytes, not the " << c.want->size() << " wanted";
      if (!run.in_place) {
        EXPECT_EQ(ReadFile(dir_ / "in.guide"), input) << "the input is never touched";
        std::remove((dir_ / run.output).c_str());
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "in.~tm")) << "no temporary file is left";
  }
}

TEST_F(CompressedGuide, AnyLetterCaseOfTheExtensionAsksForCompression) {
  for (const char* tool : {"gzip", "xz"}) {
    // `tool` is a char pointer; without the std::string the comparison would be of addresses, not
    // of text.
    const std::string output = tool == std::string("gzip") ? "OUT.XML.GZ" : "out.Xz";
    SCOPED_TRACE(output);
    const ToolResult r = RunTool(Args("guide.xml", output), In(dir_.path()));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(Decompressed(dir_, tool, output) == want_);
  }
}

TEST_F(CompressedGuide, FormatsThatCannotBeReadAreRefusedBeforeAnythingIsCreated) {
  struct Case {
    // Only the first bytes are genuine and what follows is filler, so the refusal has to rest on
    // the magic alone.
    std::string magic, name;
  } cases[] = {
      {"\x28\xb5\x2f\xfd", "zstd"},
      {"BZh9", "bzip2"},
      {"7z\xbc\xaf\x27\x1c", "7z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory of its own, hiding the need for the fixture's files: the snapshot holds just the
    // guide.
    ScratchDirectory dir;
    WriteFile(dir / "guide.xml", c.magic + "\x01\x02 whatever follows\n");
    const auto before = dir.Snapshot();
    // The second output is the source itself, so an in-place run must be refused in the same way
    // and leave the file as it was.
    for (const std::string output : {"out.xml", "guide.xml"}) {
      const ToolResult r = RunTool(Args("guide.xml", output), In(dir.path()));
      EXPECT_EQ(r.out, Summary("guide.xml", output) + "\r\nError: Source file is compressed as " +
                           c.name + ", which this tool cannot read\r\n");
      EXPECT_EQ(r.err, "");
      // Refusals end with 2 and are told on standard output; failures in the middle of a run end
      // with 1 and a report on standard error, as the tests below expect.
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(dir.Snapshot(), before) << "nothing created, nothing changed";
    }
  }
}

TEST_F(CompressedGuide, DamagedDataEndsTheRunWithTheReportAndNeverReplacesTheInput) {
  ASSERT_TRUE(Shell(dir_, "gzip -c guide.xml > good.gz && xz -1 -c guide.xml > good.xz"));
  const std::string gz = ReadFile(dir_ / "good.gz"), xz = ReadFile(dir_ / "good.xz");
  // Takes the bytes by value, so gz and xz stay whole for the next case. XOR with a nonzero mask
  // always changes the byte.
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  // The offsets follow the formats. A gzip header has 10 fixed bytes and its trailer is a 4-byte
  // CRC and a 4-byte length, so size - 5 is the CRC's last byte. An xz stream header has 12 bytes,
  // and size - 6 falls in the footer's backward size, which the footer's own CRC covers.
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"gzip truncated after the header", gz.substr(0, 10)},
      {"gzip truncated in the middle", gz.substr(0, gz.size() / 2)},
      {"gzip with a flipped byte in the data", flipped(gz, gz.size() / 2)},
      {"gzip with a bad trailer", flipped(gz, gz.size() - 5)},
      {"xz truncated after the header", xz.substr(0, 12)},
      {"xz truncated in the middle", xz.substr(0, xz.size() / 2)},
      {"xz with a flipped byte in the data", flipped(xz, xz.size() / 2)},
      {"xz with a bad footer", flipped(xz, xz.size() - 6)},
  };
  for (const Case& c : cases) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", in place" : ""));
      ScratchDirectory dir;
      // Compressed bytes under a plain name: the format is again found by content.
      WriteFile(dir / "guide.xml", c.input);
      const std::string output = in_place ? "guide.xml" : "out.xml";
      const ToolResult r = RunTool(Args("guide.xml", output), In(dir.path()));
      // The damage shows only once the run is under way, so the summary is already out and no
      // refusal follows it.
      EXPECT_EQ(r.out, Summary("guide.xml", output));
      EXPECT_EQ(r.err, Report("00000041", "Corrupt compressed data"));
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(ReadFile(dir / "guide.xml"), c.input) << "input unchanged, nothing renamed";
      // The one file is the input, so a partly written output has to be gone as well.
      EXPECT_EQ(dir.Snapshot().size(), 1u) << "no output and no temporary file left";
    }
  }
}

TEST_F(CompressedGuide, FailuresWhileCompressingAreReportedAndLeaveTheInputIntact) {
  ASSERT_TRUE(Shell(dir_, "gzip -c guide.xml > guide.xml.gz"));
  const std::string input = ReadFile(dir_ / "guide.xml.gz");
  // The last number of a fault comes back in the report: write:1:28 must give "I/O error 28". The
  // report's code tells which step failed, so write, fsync and rename each have their own.
  struct Case {
    const char* name;
    std::string fault, output, report;
  } cases[] = {
      {"a write of the compressed output", "write:1:28", "out.xml.gz",
       Report("00000050", "I/O error 28")},
      {"in place: a write", "write:1:5", "guide.xml.gz", Report("00000050", "I/O error 5")},
      {"in place: fsync", "fsync:1:5", "guide.xml.gz", Report("00000071", "I/O error 5")},
      {"in place: the rename", "rename:1:18", "guide.xml.gz", Report("00000073", "I/O error 18")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOptions options = In(dir_.path());
    options.fault = c.fault;
    const ToolResult r = RunTool(Args("guide.xml.gz", c.output), options);
    EXPECT_EQ(r.out, Summary("guide.xml.gz", c.output));
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.exit_status, 1);
    // This must hold for the in-place cases too, even when the rename, the step that would replace
    // the input, is the one that fails.
    EXPECT_EQ(ReadFile(dir_ / "guide.xml.gz"), input);
    // Clears what a failed run may have left, so that the next case starts alike. Removing a file
    // that is not there fails without harm, and the result is ignored.
    std::remove((dir_ / "out.xml.gz").c_str());
    std::remove((dir_ / "guide.xml.~tm").c_str());
  }
}

// SIGKILL at random moments of in-place runs on a gzip guide: the path holds the whole original
// or the whole result, and either decompresses cleanly.
TEST(CompressedCrashSafety, AKilledInPlaceRunOnAGzipGuideLeavesOneWholeFile) {
  ScratchDirectory dir;
  // Far larger than the fixture's guide, so that the run lasts long enough to be killed at
  // different stages.
  WriteFile(dir / "guide.xml", MakeGuide(400'000));
  ASSERT_TRUE(Shell(dir, "gzip -1 -c guide.xml > guide.xml.gz && rm guide.xml"));
  const std::string original = ReadFile(dir / "guide.xml.gz");
  const std::vector<std::string> args = Args("guide.xml.gz", "guide.xml.gz");

  // One undisturbed run gives both the duration that bounds the kills and the bytes a finished run
  // must leave. Comparing with those bytes relies on the tool compressing the same guide to the
  // same bytes each time.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(args, In(dir.path())).exit_status, 0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string result = ReadFile(dir / "guide.xml.gz");
  // Were the two equal, the outcomes below could not be told apart.
  ASSERT_NE(result, original);
  ASSERT_TRUE(Shell(dir, "gzip -t guide.xml.gz"));

  const unsigned seed = std::random_device{}();
  // The seed differs from run to run; a failure prints it, so the same moments can be tried again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::map<std::string, int> outcomes;
  // The first function puts the original back, since a run that got to its end has replaced it.
  // The second judges what a kill left at the path.
  KillAtRandomMoments(
      args, dir.path(), full_run, 15, seed, [&] { WriteFile(dir / "guide.xml.gz", original); },
      [&](int kill) {
        const std::string left = ReadFile(dir / "guide.xml.gz");
        const bool whole = left == original || left == result;
        EXPECT_TRUE(whole) << "kill " << kill << " left " << left.size() << " bytes";
        EXPECT_TRUE(Shell(dir, "gzip -t guide.xml.gz"));
        // Whatever is not the original counts as a result here; a broken file has already failed
        // the check above.
        ++outcomes[left == original ? "original" : "result"];
        return whole;
      });
  // The split is printed and not tested, because it depends on timing. Looking up an outcome that
  // never occurred gives 0.
  std::printf("after 15 kills: %d originals, %d results\n", outcomes["original"],
              outcomes["result"]);
}

// A zip archive of one guide is read like a compressed guide, to plain text or to the format
// its output's name asks for; anything else in a zip is refused before anything is created.
TEST_F(CompressedGuide, AZipOfOneGuideIsReadAndOtherZipsAreRefused) {
  // The folder archive is made with -r, so it has entries for the folders besides the one file.
  // The empty archive is an end record alone, written by the shell's printf; the backslashes are
  // doubled so that C++ hands them on to it.
  ASSERT_TRUE(Shell(dir_,
                    "zip -q one.zip guide.xml && zip -q two.zip guide.xml second.xml && "
                    "zip -q -P secret locked.zip guide.xml && mkdir -p folder/in && "
                    "cp guide.xml folder/in/ && zip -q -r folders.zip folder && rm -r folder && "
                    "printf 'PK\\005\\006\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0' "
                    "> empty.zip"));
  ToolResult r = RunTool(Args("one.zip", "out.xml"), In(dir_.path()));
  EXPECT_EQ(r.out, Summary("one.zip", "out.xml"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), want_);
  // Folders are entries of a zip, but no files.
  r = RunTool(Args("folders.zip", "out.xml"), In(dir_.path()));
  // Counting folder entries as files would refuse this archive as one of several files.
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), want_);
  r = RunTool(Args("one.zip", "out.xml.gz"), In(dir_.path()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Decompressed(dir_, "gzip", "out.xml.gz"), want_);

  // A zip with a damaged entry: its check fails when read, never taken for the end.
  std::string damaged = ReadFile(dir_ / "one.zip");
  // The middle of the archive lies in the guide's compressed data, well away from the headers at
  // the start and the directory at the end.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  WriteFile(dir_ / "damaged.zip", damaged);
  // The first 200 bytes keep the start of the entry but lose the directory at the archive's end.
  // This must be reported as corrupt data, not as an archive of no file.
  WriteFile(dir_ / "cut.zip", ReadFile(dir_ / "one.zip").substr(0, 200));
  // Taken after the good runs, so their outputs are part of it. The cases below write to out2.xml,
  // a name not used before, so that a file created by mistake would show.
  const auto before = dir_.Snapshot();
  struct Case {
    std::string input, output, error;  // error: a refusal's message, or the report
  } cases[] = {
      {"two.zip", "out2.xml",
       "Source file is a zip archive of 2 files; this tool reads one guide "
       "from a zip"},
      {"empty.zip", "out2.xml",
       "Source file is a zip archive of no file; this tool reads one guide from a zip"},
      {"locked.zip", "out2.xml",
       "Source file is an encrypted zip archive, which this tool cannot read"},
      {"one.zip", "one.zip",
       "Source file is a zip archive, which this tool cannot write: give "
       "another output (plain, or .gz or .xz)"},
      {"cut.zip", "out2.xml", Report("00000041", "Corrupt compressed data")},
      {"damaged.zip", "out2.xml", Report("00000041", "Corrupt compressed data")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    r = RunTool(Args(c.input, c.output), In(dir_.path()));
    // The expected text itself tells the two kinds of ending apart: a report begins with
    // "Exception", a refusal's message with "Source file".
    if (c.error.starts_with("Exception")) {
      EXPECT_EQ(r.out, Summary(c.input, c.output));
      EXPECT_EQ(r.err, c.error);
      EXPECT_EQ(r.exit_status, 1);
    } else {
      EXPECT_EQ(r.out, Summary(c.input, c.output) + "\r\nError: " + c.error + "\r\n");
      EXPECT_EQ(r.exit_status, 2);
    }
    EXPECT_EQ(dir_.Snapshot(), before) << "nothing created, nothing changed";
  }
  // A merged guide's refusal names the guide.
  r = RunTool({"one.zip", "--merge", "two.zip", "--output", "out2.xml"}, In(dir_.path()));
  // Only the end is compared, since Summary describes a run with Args and this one merges. one.zip
  // alone is readable, so the refusal must come from the second guide.
  EXPECT_TRUE(
      r.out.ends_with("\r\nError: Merged guide two.zip is a zip archive of 2 files; this "
                      "tool reads one guide from a zip\r\n"))
      << r.out;
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(dir_.Snapshot(), before);
}

}  // namespace
