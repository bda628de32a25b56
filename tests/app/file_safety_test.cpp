// Files that stay whole, end to end: the temporary file is private and exclusive, one run writes
// a file at a time, failures and interrupts leave every file as it was and nothing beside it,
// links and hard links are handled as `sed -i` handles them, and guides the line rules cannot
// cut are refused before anything is created.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string kHead =
    "<tv>\n  <channel id=\"old.tv\">\n    <display-name>Old</display-name>\n"
    "  </channel>\n";
const std::string kTail = "</tv>\n";

// A guide of `programmes` programmes on old.tv, as it is or as the run leaves it.
std::string Guide(int programmes, bool moved) {
  std::string guide = kHead;
  for (int i = 0; i < programmes; ++i) {
    guide += "  <programme start=\"" + std::to_string(20261222000000LL + i) +
             " +0000\" channel=\"old.tv\"><title>Programme " + std::to_string(i) +
             "</title></programme>\n";
  }
  guide += kTail;
  if (!moved) return guide;
  std::string out;
  for (size_t at = 0; at < guide.size();) {
    const size_t end = guide.find('\n', at);
    std::string line = guide.substr(at, end - at);
    for (const char* pattern : {"channel id=\"old.tv\"", "channel=\"old.tv\""}) {
      const size_t found = line.find(pattern);
      if (found != std::string::npos) line.replace(line.find("old.tv", found), 6, "new.tv");
    }
    out += line + "\r\n";
    at = end + 1;
  }
  return out;
}

// Writes Guide(programmes, false) as `guide.xml.gz`, compressed by the system's gzip at `level`,
// and returns its bytes.
std::string GzipGuide(const ScratchDirectory& dir, int programmes, const std::string& level) {
  WriteFile(dir / "plain.xml", Guide(programmes, false));
  const std::string command =
      "gzip " + level + " -c " + dir / "plain.xml" + " > " + dir / "guide.xml.gz";
  if (system(command.c_str()) != 0) throw std::runtime_error("gzip failed");
  fs::remove(dir / "plain.xml");
  return ReadFile(dir / "guide.xml.gz");
}

std::vector<std::string> Move(const std::string& input, const std::string& output) {
  return {input, "--from", "old.tv", "--to", "new.tv", "--output", output};
}

std::string Summary(const std::string& source, const std::string& destination) {
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nfrom: old.tv\r\nto: new.tv\r\nDisplayName: \r\n";
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run held in the middle of its pass: its input is a pipe that the test feeds. It has created
// its temporary file once the first bytes are in.
class HeldRun {
 public:
  HeldRun(const ScratchDirectory& dir, const std::string& fifo, const std::string& output,
          const std::string& guide)
      : guide_(guide) {
    const std::string path = dir / fifo;
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    // Read-write, so that the tool's open does not wait for a writer.
    writer_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    pid_ = StartTool(Move(fifo, output), dir.path());
    Feed(guide_.substr(0, 200));
  }
  ~HeldRun() {
    if (writer_ >= 0) close(writer_);
    if (pid_ > 0) ExitStatusOf(pid_);
  }
  void Feed(const std::string& bytes) {
    if (write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("feeding the pipe failed");
    }
  }
  // Feeds the rest of the guide, ends the input and waits for the run's exit status.
  int Finish() {
    std::thread feeder([this] { Feed(guide_.substr(200)); });
    const int status_after = [&] {
      feeder.join();
      close(writer_);
      writer_ = -1;
      return ExitStatusOf(pid_);
    }();
    pid_ = -1;
    return status_after;
  }
  pid_t pid() const { return pid_; }

 private:
  std::string guide_;
  int writer_ = -1;
  pid_t pid_ = -1;
};

TEST(FileSafety, TheTemporaryFileIsPrivateAndTheOldOutputStaysWholeUntilTheRename) {
  ScratchDirectory dir;
  WriteFile(dir / "out.xml", "the last good guide\n");
  ASSERT_EQ(chmod((dir / "out.xml").c_str(), 0640), 0);
  const std::string guide = Guide(2000, false);
  HeldRun run(dir, "feed", "out.xml", guide);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "out.~tm"); }));
  EXPECT_EQ(ModeOf(dir / "out.~tm"), 0600u) << "no permission for group or others meanwhile";
  EXPECT_EQ(ReadFile(dir / "out.xml"), "the last good guide\n") << "not emptied, not written";
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(ReadFile(dir / "out.xml"), Guide(2000, true));
  EXPECT_EQ(ModeOf(dir / "out.xml"), 0640u) << "the old output's mode";
  EXPECT_FALSE(fs::exists(dir / "out.~tm"));
}

TEST(FileSafety, ANewOutputGetsTheUsualModeAndAnInPlaceResultTheInputs) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", Guide(10, false));
  ASSERT_EQ(chmod((dir / "guide.xml").c_str(), 0604), 0);
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(RunTool(Move("guide.xml", "new.xml"), In(dir.path())).exit_status, 0);
  EXPECT_EQ(ModeOf(dir / "new.xml"), 0666u & ~mask);
  ASSERT_EQ(RunTool(Move("guide.xml", "guide.xml"), In(dir.path())).exit_status, 0);
  EXPECT_EQ(ModeOf(dir / "guide.xml"), 0604u);
  EXPECT_EQ(dir.Snapshot(), (Files{{"guide.xml", Guide(10, true)}, {"new.xml", Guide(10, true)}}));
}

// While a run writes a file, a second run on it, or on a file that shares its temporary name,
// is refused at once and writes nothing.
TEST(FileSafety, ASecondWriterIsRefusedWhileTheFirstHoldsTheTemporaryName) {
  ScratchDirectory dir;
  const std::string guide = Guide(2000, false);
  WriteFile(dir / "guide.xml.xz", guide);
  WriteFile(dir / "other.xml", guide);
  HeldRun run(dir, "feed", "guide.xml.gz", guide);  // through guide.xml.~tm
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "guide.xml.~tm"); }));

  struct Case {
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {Move("guide.xml.xz", "guide.xml.xz"), "guide.xml.xz"},  // shares the temporary name
      {Move("other.xml", "guide.xml.gz"), "guide.xml.gz"},     // the same output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolResult r = RunTool(c.args, In(dir.path()));
    EXPECT_EQ(r.out, Summary(c.args[0], c.args[6]) + "\r\nError: Another run is writing " +
                         c.target + " (its temporary file guide.xml.~tm is in use)\r\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(ReadFile(dir / "guide.xml.xz"), guide);
  }
  EXPECT_EQ(run.Finish(), 0);
  ASSERT_EQ(system(("gzip -dc " + dir / "guide.xml.gz" + " > " + dir / "text").c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "text"), Guide(2000, true));
  EXPECT_FALSE(fs::exists(dir / "guide.xml.~tm"));
}

// Two in-place runs started together on one gzip guide, at several delays: the guide ends as one
// run's whole result, every run that ended with 0 left it so, and nothing is left beside it.
TEST(FileSafety, TwoRunsStartedTogetherOnOneGuideLeaveOneWholeResult) {
  ScratchDirectory dir;
  const std::string original = GzipGuide(dir, 60'000, "-6");
  const std::string moved = Guide(60'000, true);
  const std::vector<std::string> args = Move("guide.xml.gz", "guide.xml.gz");
  int refused = 0;
  for (int delay_ms : {0, 0, 1, 3, 10, 30, 100}) {
    SCOPED_TRACE("delay " + std::to_string(delay_ms) + " ms");
    WriteFile(dir / "guide.xml.gz", original);
    const pid_t first = StartTool(args, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const pid_t second = StartTool(args, dir.path());
    const int a = ExitStatusOf(first), b = ExitStatusOf(second);
    EXPECT_TRUE((a == 0 || a == 2) && (b == 0 || b == 2)) << a << ", " << b;
    EXPECT_TRUE(a == 0 || b == 0) << "one of them did the work";
    refused += (a == 2) + (b == 2);
    ASSERT_EQ(system(("gzip -t " + dir / "guide.xml.gz").c_str()), 0);
    ASSERT_EQ(system(("gzip -dc " + dir / "guide.xml.gz" + " > " + dir / "text").c_str()), 0);
    const std::string text = ReadFile(dir / "text");
    fs::remove(dir / "text");
    // Moved once, or (a second run that read the first one's result) moved again: the same.
    EXPECT_EQ(text, moved);
    EXPECT_EQ(dir.Snapshot().size(), 1u) << "no temporary file left";
  }
  std::printf("refused second runs: %d of 14 runs\n", refused);
}

TEST(FileSafety, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", Guide(10, false));
  WriteFile(dir / "victim", "precious\n");
  fs::create_symlink("victim", dir / "guide.~tm");
  const auto before = dir.Snapshot();
  const ToolResult r = RunTool(Move("guide.xml", "guide.xml"), In(dir.path()));
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml") +
                       "\r\nError: guide.~tm is in the way: it is not a file this tool left; "
                       "move it and run again\r\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(dir.Snapshot(), before) << "the link, its target and the guide as they were";

  // A dangling link, or one to a missing folder, is never created through either.
  fs::remove(dir / "guide.~tm");
  fs::create_symlink("nowhere/file", dir / "guide.~tm");
  EXPECT_EQ(RunTool(Move("guide.xml", "guide.xml"), In(dir.path())).exit_status, 2);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(FileSafety, ALeftoverOfAKilledRunIsReplaced) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", Guide(10, false));
  WriteFile(dir / "guide.~tm", "half a guide from a run that was killed");
  const ToolResult r = RunTool(Move("guide.xml", "guide.xml"), In(dir.path()));
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.Snapshot(), (Files{{"guide.xml", Guide(10, true)}}));
}

// In place through a link: the link stays and the file it points to is replaced, its temporary
// file beside it. A hard-linked guide gets a new file at the path given.
TEST(FileSafety, InPlaceThroughALinkReplacesItsTargetAndAHardLinkKeepsTheOldText) {
  ScratchDirectory dir;
  fs::create_directory(dir / "store");
  WriteFile(dir / "store/guide.xml", Guide(10, false));
  fs::create_symlink("store/guide.xml", dir / "link.xml");
  ASSERT_EQ(RunTool(Move("link.xml", "link.xml"), In(dir.path())).exit_status, 0);
  EXPECT_EQ(dir.Snapshot(), (Files{{"link.xml", "-> store/guide.xml"},
                                   {"store", "<dir>"},
                                   {"store/guide.xml", Guide(10, true)}}));

  fs::create_hard_link(dir / "store/guide.xml", dir / "hard.xml");
  WriteFile(dir / "store/guide.xml", Guide(10, false));  // through both names
  ASSERT_EQ(RunTool(Move("hard.xml", "hard.xml"), In(dir.path())).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "hard.xml"), Guide(10, true));
  EXPECT_EQ(ReadFile(dir / "store/guide.xml"), Guide(10, false)) << "the other name keeps it";
}

TEST(FileSafety, AnOutputThatIsTheMapIsRefusedLikeOneThatIsTheInput) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", Guide(10, false));
  WriteFile(dir / "map.tsv", "old.tv\tnew.tv\n");
  fs::create_symlink("map.tsv", dir / "map-link.tsv");
  const auto before = dir.Snapshot();
  for (const char* output : {"map.tsv", "./map.tsv", "map-link.tsv"}) {
    SCOPED_TRACE(output);
    const ToolResult r =
        RunTool({"guide.xml", "--map", "map.tsv", "--output", output}, In(dir.path()));
    EXPECT_EQ(r.err, Report("00000031", "I/O error 32"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

TEST(FileSafety, OutputsThatAreNoRegularFileAreWrittenAsTheyAre) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", Guide(10, false));
  const ToolResult r = RunTool(Move("guide.xml", "/dev/null"), In(dir.path()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.Snapshot(), (Files{{"guide.xml", Guide(10, false)}}));
}

// UTF-16 and UTF-32 guides, with a byte order mark or without one (then perhaps beginning with a
// line end), plain or compressed, are refused before anything is created; without a mark the fix
// names the byte order.
TEST(FileSafety, WideEncodingsAreRefusedWithTheFix) {
  struct Case {
    std::string bom, name, family;
  } cases[] = {
      {"\xff\xfe", "UTF-16LE", "UTF-16"},
      {"\xfe\xff", "UTF-16BE", "UTF-16"},
      {std::string("\xff\xfe\0\0", 4), "UTF-32LE", "UTF-32"},
      {std::string("\0\0\xfe\xff", 4), "UTF-32BE", "UTF-32"},
  };
  for (const Case& c : cases) {
    for (const int variant : {0, 1, 2, 3}) {
      const bool gzip = variant == 1, marked = variant < 2, line_first = variant == 3;
      SCOPED_TRACE(c.name + (gzip ? " in gzip" : "") + (marked ? "" : " without a mark") +
                   (line_first ? ", a line end first" : ""));
      ScratchDirectory dir;
      std::string text = marked ? c.bom : "";
      for (char ch : std::string(line_first ? "\r\n<tv>\n</tv>\n" : "<tv>\n</tv>\n")) {
        text += c.name.ends_with("LE") ? std::string(1, ch) + std::string(c.bom.size() - 1, '\0')
                                       : std::string(c.bom.size() - 1, '\0') + ch;
      }
      WriteFile(dir / "guide.xml", text);
      if (gzip) {
        ASSERT_EQ(system(("gzip " + dir / "guide.xml").c_str()), 0);
      }
      const std::string input = gzip ? "guide.xml.gz" : "guide.xml";
      const auto before = dir.Snapshot();
      for (const std::string& output : {std::string("out.xml"), input}) {
        const ToolResult r = RunTool(Move(input, output), In(dir.path()));
        EXPECT_EQ(r.out, Summary(input, output) + "\r\nError: Source file is " + c.name +
                             " text, which this tool cannot read; convert it to UTF-8 first: "
                             "iconv -f " +
                             (marked ? c.family : c.name) + " -t UTF-8\r\n");
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(dir.Snapshot(), before);
      }
    }
  }
}

TEST(FileSafety, ZeroBytesAfterTheLastGzipMemberAreAccepted) {
  ScratchDirectory dir;
  WriteFile(dir / "plain.xml", Guide(10, false));
  ASSERT_EQ(system(("gzip -c " + dir / "plain.xml" + " > " + dir / "guide.xml.gz").c_str()), 0);
  WriteFile(dir / "guide.xml.gz", ReadFile(dir / "guide.xml.gz") + std::string(512, '\0'));
  ASSERT_EQ(system(("gzip -t " + dir / "guide.xml.gz").c_str()), 0) << "gzip takes them too";
  const ToolResult r = RunTool(Move("guide.xml.gz", "out.xml"), In(dir.path()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "out.xml"), Guide(10, true));
}

// SIGINT, SIGTERM and SIGHUP at random moments of in-place gzip runs: the run ends with 128 +
// the signal (or completes), the guide is the whole original or the whole result, and no
// temporary file is left.
TEST(FileSafety, AnInterruptAtAnyMomentRemovesTheTemporaryFile) {
  ScratchDirectory dir;
  const std::string original = GzipGuide(dir, 150'000, "-1");
  const std::vector<std::string> args = Move("guide.xml.gz", "guide.xml.gz");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(args, In(dir.path())).exit_status, 0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string result = ReadFile(dir / "guide.xml.gz");

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    int interrupted = 0;
    SignalAtRandomMoments(
        args, dir.path(), full_run, 8, seed + static_cast<unsigned>(signal), signal,
        [&] { WriteFile(dir / "guide.xml.gz", original); },
        [&](int run, int status) {
          const bool exited = WIFEXITED(status);
          const int code = exited ? WEXITSTATUS(status) : -1;
          // A signal that comes before the tool has set itself up ends it the default way,
          // before it has touched any file.
          const bool before_setup = WIFSIGNALED(status) && WTERMSIG(status) == signal;
          EXPECT_TRUE(code == 0 || code == 128 + signal || before_setup)
              << "run " << run << ": " << status;
          interrupted += code == 128 + signal;
          const std::string left = ReadFile(dir / "guide.xml.gz");
          EXPECT_TRUE(left == original || left == result) << "run " << run;
          EXPECT_EQ(dir.Snapshot().size(), 1u) << "run " << run << ": a file left beside it";
          return !testing::Test::HasFailure();
        });
    std::printf("signal %d: %d of 8 runs interrupted\n", signal, interrupted);
  }
}

// The same for a merge in place over its first guide, whose reading and cutting threads must
// leave the signals to the run's own.
TEST(FileSafety, AnInterruptAtAnyMomentOfAMergeRemovesTheTemporaryFile) {
  ScratchDirectory dir;
  const std::string original = Guide(200'000, false);
  std::string second = Guide(200'000, false);
  for (size_t at = 0; (at = second.find("+0000", at)) != std::string::npos;) {
    second.replace(at, 5, "-0100");
  }
  WriteFile(dir / "guide.xml", original);
  WriteFile(dir / "second.xml", second);
  const std::vector<std::string> args = {"guide.xml", "--merge", "second.xml", "--output",
                                         "guide.xml"};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(args, In(dir.path())).exit_status, 0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string result = ReadFile(dir / "guide.xml");
  ASSERT_NE(result, original);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  int interrupted = 0;
  SignalAtRandomMoments(
      args, dir.path(), full_run, 8, seed, SIGINT, [&] { WriteFile(dir / "guide.xml", original); },
      [&](int run, int status) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const bool before_setup = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
        EXPECT_TRUE(code == 0 || code == 128 + SIGINT || before_setup)
            << "run " << run << ": " << status;
        interrupted += code == 128 + SIGINT;
        const std::string left = ReadFile(dir / "guide.xml");
        EXPECT_TRUE(left == original || left == result) << "run " << run;
        EXPECT_EQ(dir.Snapshot().size(), 2u) << "run " << run << ": a file left beside them";
        return !testing::Test::HasFailure();
      });
  std::printf("merge: %d of 8 runs interrupted\n", interrupted);
}

// A full disk: the failure report, and the old output and the input as they were, with nothing
// left beside them. Needs a small tmpfs, which only root can mount.
TEST(FileSafety, AFullDiskLeavesTheOldOutputAndNoTemporaryFile) {
  ScratchDirectory dir;
  fs::create_directory(dir / "small");
  if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  WriteFile(dir / "guide.xml", Guide(20'000, false));  // about 1.7 MB
  WriteFile(dir / "small/out.xml", "the last good guide\n");
  const ToolResult r = RunTool(Move("guide.xml", "small/out.xml"), In(dir.path()));
  EXPECT_EQ(r.err, Report("00000050", "I/O error 28"));
  EXPECT_EQ(r.exit_status, 1);
  const Files left = dir.Snapshot();
  umount((dir / "small").c_str());
  EXPECT_EQ(left, (Files{{"guide.xml", Guide(20'000, false)},
                         {"small", "<dir>"},
                         {"small/out.xml", "the last good guide\n"}}));
}

// A reader that polls the output during runs sees the old guide or the whole new one, never a
// part of either and never nothing.
TEST(FileSafety, AReaderPollingTheOutputNeverSeesAHalfWrittenGuide) {
  ScratchDirectory dir;
  const std::string first = Guide(40'000, false), moved = Guide(40'000, true);
  WriteFile(dir / "guide.xml", first);
  WriteFile(dir / "out.xml", "the last good guide\n");
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad{0};
  std::thread reader([&] {
    while (!done) {
      std::string seen;
      try {
        seen = ReadFile(dir / "out.xml");
      } catch (const std::exception&) {
        ++bad;  // missing, even for a moment
        continue;
      }
      ++reads;
      if (seen != "the last good guide\n" && seen != moved) ++bad;
    }
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(RunTool(Move("guide.xml", "out.xml"), In(dir.path())).exit_status, 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
}

}  // namespace
