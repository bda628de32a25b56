// Pipelines end to end: "-" for standard input and output, the console on standard error when
// the guide goes to standard output, and a reader that goes away early.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

const std::string kGuide =
    "<tv>\n  <channel id=\"old.tv\"><display-name>Old</display-name></channel>\n"
    "  <programme start=\"20261222180000 +0000\" channel=\"old.tv\"><title>A</title></programme>\n"
    "</tv>\n";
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
  const std::string script = "cd '" + dir.path() + "' && TOOL='" + TUNEMENDER_EXE + "' && " +
                             pipeline + "; exit ${PIPESTATUS[" + std::to_string(stage) + "]}";
  WriteFile(dir / "script.sh", script);
  const int status = std::system(("bash '" + dir / "script.sh" + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Pipes, AGuideFromStandardInputToStandardOutputCarriesTheGuideAlone) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", kGuide);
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
            "channel.\r\n");
  EXPECT_EQ(Pipeline(dir, "\"$TOOL\" missing.xml --from a --to b --output - 2>err >out", 0), 2);
  EXPECT_EQ(ReadFile(dir / "out"), "");
  EXPECT_EQ(ReadFile(dir / "err"),
            "Running...\r\n\r\nSource: missing.xml\r\nDestination: -\r\n"
            "from: a\r\nto: b\r\nDisplayName: \r\n\r\nError: Source file "
            "does not exist\r\n");
}

// Standard output that is full, or closed, while the guide goes there: the failure report.
TEST(Pipes, AFullOrClosedStandardOutputIsAFailure) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", kGuide);
  EXPECT_EQ(
      Pipeline(dir, "\"$TOOL\" guide.xml --from old.tv --to new.tv --output - 2>err >/dev/full", 0),
      1);
  EXPECT_EQ(ReadFile(dir / "err"), Summary("guide.xml", "-") + Report("00000050", "I/O error 28"));
  EXPECT_EQ(Pipeline(dir, "\"$TOOL\" guide.xml --from old.tv --to new.tv --output - 2>err >&-", 0),
            1);
  EXPECT_EQ(ReadFile(dir / "err"), Report("00000010", "I/O error 105"));
}

// A reader that goes away early (`| head`) ends the run quietly with SIGPIPE's status, as Unix
// tools end, whether it reads the guide or the console; no file is left behind.
TEST(Pipes, AReaderThatGoesAwayEndsTheRunQuietly) {
  ScratchDirectory dir;
  std::string big = "<tv>\n";
  while (big.size() < (8u << 20))
    big += "  <programme channel=\"old.tv\"><title>A</title></programme>\n";
  WriteFile(dir / "guide.xml", big + "</tv>\n");
  EXPECT_EQ(Pipeline(dir,
                     "\"$TOOL\" guide.xml --from old.tv --to new.tv --output - 2>err | "
                     "head -c 100 > /dev/null",
                     0),
            141);
  EXPECT_EQ(ReadFile(dir / "err"), Summary("guide.xml", "-"));
  std::string many = "<tv>\n";
  for (int c = 0; c < 100000; ++c) many += "<channel id=\"c" + std::to_string(c) + "\"/>\n";
  WriteFile(dir / "many.xml", many + "</tv>\n");
  EXPECT_EQ(Pipeline(dir, "\"$TOOL\" many.xml --list 2>err | head -c 10 > /dev/null", 0), 141);
  EXPECT_EQ(ReadFile(dir / "err"), "");
  EXPECT_EQ(dir.Snapshot().size(), 4u) << "guide.xml, many.xml, err, script.sh, nothing else";
}

// Ctrl-C while the run waits for its guide, the console sent to a file: the summary is there.
TEST(Pipes, AnInterruptLeavesTheConsoleAsWritten) {
  ScratchDirectory dir;
  ASSERT_EQ(Pipeline(dir,
                     "true; { printf '<tv>\\n'; sleep 2; } | \"$TOOL\" - --from old.tv --to "
                     "new.tv --output out.xml > console 2>err & pid=$!; sleep 0.5; "
                     "kill -INT $pid; wait $pid; echo $? > status",
                     0),
            0);
  EXPECT_EQ(ReadFile(dir / "status"), "130\n");
  EXPECT_EQ(ReadFile(dir / "console"), Summary("-", "out.xml"));
  EXPECT_FALSE(dir.Snapshot().contains("out.xml"));
}

// Runs the tool on a guide fed slowly through a pipe for about 1.5 s, with standard error on a
// pseudo-terminal when `terminal`, else on a pipe; returns what standard error received.
std::string SlowRunStandardError(const ScratchDirectory& dir, bool terminal) {
  int err_read = -1, err_write = -1;
  if (terminal) {
    err_read = posix_openpt(O_RDWR | O_NOCTTY);
    if (err_read < 0 || grantpt(err_read) != 0 || unlockpt(err_read) != 0) return "no pty";
    err_write = open(ptsname(err_read), O_RDWR | O_NOCTTY);
  } else {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    err_read = fds[0];
    err_write = fds[1];
  }
  const std::string fifo = dir / "feed";
  mkfifo(fifo.c_str(), 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err_write, 2);
    execl(TUNEMENDER_EXE, "tunemender", fifo.c_str(), "--from", "old.tv", "--to", "new.tv",
          "--output", (dir / "out.xml").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err_write);
  const int feed = open(fifo.c_str(), O_WRONLY);
  const std::string line = "  <programme channel=\"old.tv\"><title>A</title></programme>\n";
  for (int i = 0; i < 15; ++i) {
    std::string chunk;
    while (chunk.size() < (300u << 10)) chunk += line;
    if (write(feed, chunk.data(), chunk.size()) < 0) break;
    usleep(100'000);
  }
  close(feed);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(err_read, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(err_read);
  return got;
}

// On a terminal a run that lasts shows a progress line and clears it; elsewhere nothing.
TEST(Console, ProgressOnATerminalOnlyAndClearedAtTheEnd) {
  ScratchDirectory dir;
  const std::string shown = SlowRunStandardError(dir, true);
  EXPECT_NE(shown.find("\rRead "), std::string::npos) << testing::PrintToString(shown);
  EXPECT_NE(shown.find(" MB/s"), std::string::npos);
  ASSERT_FALSE(shown.empty());
  const size_t last = shown.rfind('\r', shown.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.back(), '\r');
  EXPECT_EQ(shown.find_first_not_of(' ', last + 1), shown.size() - 1) << "blanked at the end";
  ScratchDirectory quiet;
  EXPECT_EQ(SlowRunStandardError(quiet, false), "") << "scripts and logs see nothing new";
}

}  // namespace
