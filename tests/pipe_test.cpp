// Pipelines end to end: "-" for standard input and output, the console on standard error when
// the guide goes to standard output, and a reader that goes away early.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "expected_texts.hpp"
#include "tool_runner.hpp"

namespace {

const std::string kGuide =
    "<tv>\n  <channel id=\"old.tv\"><display-name>Old</display-name></channel>\n"
    "  <programme start=\"20261222180000 +0000\" channel=\"old.tv\"><title>A</title></programme>\n"
    "</tv>\n";
// The guide above has LF line ends and this one CRLF, so a run changes those as well as the id.
// The display name stays Old because no new one is given.
const std::string kMoved =
    "<tv>\r\n  <channel id=\"new.tv\"><display-name>Old</display-name></channel>\r\n"
    "  <programme start=\"20261222180000 +0000\" "
    "channel=\"new.tv\"><title>A</title></programme>\r\n"
    "</tv>\r\n";

std::string Summary(const std::string& source, const std::string& destination) {
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nfrom: old.tv\r\nto: new.tv\r\nDisplayName: \r\n";
}

// Runs `pipeline` in bash in `dir`, with TOOL standing for the built tool; returns the exit
// status of its stage `stage` (PIPESTATUS), or -1.
int Pipeline(const ScratchDirectory& dir, const std::string& pipeline, int stage) {
  // PIPESTATUS lists the exit status of each stage, counted from 0, and bash sets it anew after
  // every command, so it is read at once after the pipeline. Putting the line in a script file
  // saves it from a second round of shell quoting.
  const std::string script = "cd '" + dir.path() + "' && TOOL='" + TUNEMENDER_EXE + "' && " +
                             pipeline + "; exit ${PIPESTATUS[" + std::to_string(stage) + "]}";
  WriteFile(dir / "script.sh", script);
  const int status = std::system(("bash '" + dir / "script.sh" + "'").c_str());
  // Here -1 means that the shell itself did not exit normally. A stage ended by a signal still
  // gives a number, 128 plus the signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Pipes, AGuideFromStandardInputToStandardOutputCarriesTheGuideAlone) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", kGuide);
  // The -k keeps guide.xml beside guide.xml.gz: later cases read it, and the end of the test
  // checks that it is unchanged.
  ASSERT_EQ(std::system(("gzip -k '" + dir / "guide.xml" + "'").c_str()), 0);
  struct Case {
    const char* name;
    std::string pipeline, source, destination;
  } cases[] = {
      {"gzip through a pipe",
       "cat guide.xml.gz | \"$TOOL\" - --from old.tv --to new.tv --output - "
       "2>err > out",
       "-", "-"},
      {"plain through a pipe",
       "cat guide.xml | \"$TOOL\" - --from old.tv --to new.tv --output - "
       "2>err | cat > out",
       "-", "-"},
      {"a file to standard output",
       "\"$TOOL\" guide.xml --from old.tv --to new.tv --output - "
       "2>err > out",
       "guide.xml", "-"},
      {"standard input to a file",
       "cat guide.xml | \"$TOOL\" - --from old.tv --to new.tv "
       "--output result.xml 2>err > console && cp result.xml out",
       "-", "result.xml"},
      {"an output path that is standard output",
       "\"$TOOL\" guide.xml --from old.tv --to new.tv "
       "--output /dev/stdout 2>err | cat > out",
       "guide.xml", "/dev/stdout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool to_stdout = c.destination != "result.xml";
    // Where cat feeds the tool, the tool is stage 1. In the case with cp, a failed tool skips cp
    // and its status is still in PIPESTATUS. After a success cp has replaced the list, entry 1 is
    // empty, and the bare exit returns the status of cp.
    ASSERT_EQ(Pipeline(dir, c.pipeline, c.source == "-" ? 1 : 0), 0);
    EXPECT_EQ(ReadFile(dir / "out"), kMoved) << "the guide and nothing else";
    EXPECT_EQ(ReadFile(dir / (to_stdout ? "err" : "console")), Summary(c.source, c.destination))
        << "the console where the guide is not";
    if (!to_stdout) {
      EXPECT_EQ(ReadFile(dir / "err"), "");
    }
  }
  EXPECT_EQ(ReadFile(dir / "guide.xml"), kGuide);
}

TEST(Pipes, AMapRunAndARefusalGoToStandardErrorToo) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", kGuide);
  WriteFile(dir / "map.tsv", "old.tv\tnew.tv\n");
  ASSERT_EQ(Pipeline(dir, "cat guide.xml | \"$TOOL\" - --map map.tsv --output - 2>err >out", 1), 0);
  EXPECT_EQ(ReadFile(dir / "out"), kMoved);
  EXPECT_EQ(ReadFile(dir / "err"),
            "Running...\r\n\r\nSource: -\r\nDestination: -\r\nMap: map.tsv\r\nMoved 1 of 1 "
            "channels.\r\n");
  // A refused run ends with status 2 and leaves standard output empty, so the next program in a
  // pipeline gets no console text in place of a guide.
  EXPECT_EQ(Pipeline(dir, "\"$TOOL\" missing.xml --from a --to b --output - 2>err >out", 0), 2);
  EXPECT_EQ(ReadFile(dir / "out"), "");
  EXPECT_EQ(ReadFile(dir / "err"),
            "Running...\r\n\r\nSource: missing.xml\r\nDestination: -\r\n"
            "from: a\r\nto: b\r\nDisplayName: \r\n\r\nError: Source file "
            "does not exist\r\n");
}

// A reader that goes away early ends the run as a failure, as a closed console does.
TEST(Pipes, AReaderThatGoesAwayEndsTheRunAsAFailure) {
  ScratchDirectory dir;
  // Eight MiB is far more than a pipe holds by default, so the tool is still writing when head
  // leaves after 100 bytes.
  std::string big = "<tv>\n";
  while (big.size() < (8u << 20))
    big += "  <programme channel=\"old.tv\"><title>A</title></programme>\n";
  WriteFile(dir / "guide.xml", big + "</tv>\n");
  // Status 1 shows that the tool met the failed write as an error, 32 being EPIPE on Linux, and
  // reported it. Had SIGPIPE ended it, bash would give 141.
  EXPECT_EQ(Pipeline(dir,
                     "\"$TOOL\" guide.xml --from old.tv --to new.tv --output - 2>err | "
                     "head -c 100 > /dev/null",
                     0),
            1);
  EXPECT_EQ(ReadFile(dir / "err"), Summary("guide.xml", "-") + Report("00000050", "I/O error 32"));
}

}  // namespace
