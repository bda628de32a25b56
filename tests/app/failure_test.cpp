// Every file and console operation of a run, made to fail: the report, the exit status, and what
// the failure leaves behind. Failures are real where Linux can produce them (permissions with
// privileges dropped, descriptor limits); a read error and failing close, fsync, fchown, fchmod,
// ftruncate, fallocate or rename come from the preloaded fault_injection library.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/expected_texts.hpp"
#include "support/tool_runner.hpp"

namespace {

namespace fs = std::filesystem;

std::string Summary(const std::string& source, const std::string& destination) {
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nfrom: old.tv\r\nto: new.tv\r\nDisplayName: \r\n";
}

// A guide with `programmes` programmes, half of them on the target channel, as it is (LF ends)
// or as the run leaves it (CR LF ends, old.tv moved to new.tv).
std::string MakeGuide(int programmes, bool moved) {
  const std::string end = moved ? "\r\n" : "\n";
  const std::string id = moved ? "new.tv" : "old.tv";
  std::string guide = "<tv>" + end + "  <channel id=\"" + id + "\">" + end +
                      "    <display-name>Old</display-name>" + end + "  </channel>" + end;
  for (int i = 0; i < programmes; ++i) {
    guide += "  <programme start=\"" + std::to_string(20261222000000LL + i) +
             " +0000\" channel=\"" + (i % 2 == 0 ? id : std::string("other.tv")) + "\">" + end +
             "    <title lang=\"en\">Programme " + std::to_string(i) + "</title>" + end +
             "  </programme>" + end;
  }
  return guide + "</tv>" + end;
}

const std::vector<std::string> kOrdinary = {"guide.xml", "--from",   "old.tv", "--to",
                                            "new.tv",    "--output", "out.xml"};
const std::vector<std::string> kInPlace = {"guide.xml", "--from",   "old.tv",   "--to",
                                           "new.tv",    "--output", "guide.xml"};

class Failure : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than two read blocks (256 KiB) and two output blocks (1 MiB), so that some reads
    // and writes come before a failure.
    original_ = MakeGuide(20000, false);
    result_ = MakeGuide(20000, true);
    ASSERT_GT(original_.size(), 2u * 1024 * 1024);
    WriteFile(dir_ / "guide.xml", original_);
  }

  // A copy of the tool that an ordinary user may run, wherever the build tree is.
  std::string ToolForOrdinaryUser() {
    const std::string copy = bin_ / "tunemender";
    fs::copy_file(TUNEMENDER_EXE, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
  }

  ScratchDirectory dir_, bin_;
  std::string original_, result_;
};

// Every failure leaves the input and the previous output exactly as they were, and no temporary
// file: a reader of either never sees a half-written guide.
TEST_F(Failure, EachFailingOperationIsReportedAndLeavesEveryFileAsItWas) {
  struct Case {
    const char* name;
    std::string fault;
    bool in_place;
    std::string report;
  } cases[] = {
      // The first read looks for a compressed format, before the output is created.
      {"first read", "read:1:5", false, Report("00000040", "I/O error 5")},
      {"a later read", "read:2:5", false, Report("00000040", "I/O error 5")},
      {"first write", "write:1:28", false, Report("00000050", "I/O error 28")},
      {"a later write", "write:2:5", false, Report("00000050", "I/O error 5")},
      {"closing the input", "close:1:5", false, Report("00000060", "I/O error 5")},
      {"closing the output", "close:2:5", false, Report("00000072", "I/O error 5")},
      {"giving back the reserved room", "ftruncate:1:5", false, Report("00000074", "I/O error 5")},
      {"the old output's owner", "fchown:1:5", false, Report("00000075", "I/O error 5")},
      {"the old output's permission bits", "fchmod:1:1", false,
       Report("00000070", "File access denied")},
      {"fsync before replacing the old output", "fsync:1:5", false,
       Report("00000071", "I/O error 5")},
      {"replacing the old output", "rename:1:18", false, Report("00000073", "I/O error 18")},
      {"in place: a later read", "read:2:5", true, Report("00000040", "I/O error 5")},
      {"in place: a write", "write:2:28", true, Report("00000050", "I/O error 28")},
      {"in place: closing the input", "close:1:5", true, Report("00000060", "I/O error 5")},
      {"in place: giving back the reserved room", "ftruncate:1:5", true,
       Report("00000074", "I/O error 5")},
      {"in place: owner and group", "fchown:1:5", true, Report("00000075", "I/O error 5")},
      {"in place: permission bits", "fchmod:1:1", true, Report("00000070", "File access denied")},
      {"in place: fsync", "fsync:1:5", true, Report("00000071", "I/O error 5")},
      {"in place: closing the output", "close:2:5", true, Report("00000072", "I/O error 5")},
      {"in place: rename", "rename:1:18", true, Report("00000073", "I/O error 18")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "out.xml", "the last good guide\n");
    const auto before = dir_.Snapshot();
    ToolOptions options = In(dir_.path());
    options.fault = c.fault;
    const ToolResult r = RunTool(c.in_place ? kInPlace : kOrdinary, options);
    EXPECT_EQ(r.out, Summary("guide.xml", c.in_place ? "guide.xml" : "out.xml"))
        << "nothing more on the console after the failure";
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), before) << "the input, the old output and nothing else";
  }
}

// A map run reads its guide ahead of the pass and writes behind it on threads of their own when
// it has workers: a read or a write failing there is reported as on the run's own thread; a
// failure to write names the output.
TEST_F(Failure, AMapRunWithWorkersReportsAFailingReadOrWriteAsWithOne) {
  WriteFile(dir_ / "map.tsv", "old.tv\tnew.tv\n");
  struct Case {
    const char* name;
    std::string fault;
    std::string report;
  } cases[] = {
      // The map's reads come first: the guide's fourth read is well inside it.
      {"a later read", "read:6:5", Report("00000040", "I/O error 5")},
      {"the first write", "write:1:28",
       "Error: cannot write out.xml: no space left on device (I/O error 28)\r\n"},
      {"a later write", "write:2:5",
       "Error: cannot write out.xml: input/output error (I/O error 5)\r\n"},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + " with " + threads + " workers");
      WriteFile(dir_ / "out.xml", "the last good guide\n");
      const auto before = dir_.Snapshot();
      ToolOptions options = In(dir_.path());
      options.fault = c.fault;
      const ToolResult r = RunTool(
          {"guide.xml", "--map", "map.tsv", "--threads", threads, "--output", "out.xml"}, options);
      EXPECT_EQ(r.out,
                "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nMap: map.tsv\r\n");
      EXPECT_EQ(r.err, c.report);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(dir_.Snapshot(), before) << "the input, the old output and nothing else";
    }
  }
}

// A failure to sync the folder comes after the rename: the result is in place, and the run says
// that it may not survive a power cut.
TEST_F(Failure, AFolderThatCannotBeSyncedIsReportedAfterTheReplacement) {
  ToolOptions options = In(dir_.path());
  options.fault = "fsync:2:5";
  const ToolResult r = RunTool(kInPlace, options);
  EXPECT_EQ(r.err, Report("00000076", "I/O error 5"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(dir_.Snapshot(), (std::map<std::string, std::string>{{"guide.xml", result_}}));
}

// Reserving room for the output is a hint to the file system: a run where it cannot is complete.
TEST_F(Failure, AFileSystemThatCannotReserveRoomStillGetsTheWholeResult) {
  for (const bool in_place : {false, true}) {
    for (const char* fault : {"fallocate:1:28", "fallocate:1:95"}) {  // ENOSPC, EOPNOTSUPP
      SCOPED_TRACE(std::string(fault) + (in_place ? ", in place" : ""));
      WriteFile(dir_ / "guide.xml", original_);
      ToolOptions options = In(dir_.path());
      options.fault = fault;
      const ToolResult r = RunTool(in_place ? kInPlace : kOrdinary, options);
      EXPECT_EQ(r.out, Summary("guide.xml", in_place ? "guide.xml" : "out.xml"));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(ReadFile(dir_ / (in_place ? "guide.xml" : "out.xml")), result_);
      fs::remove(dir_ / "out.xml");
    }
  }
}

// An ordinary user cannot give a file away: the in-place result keeps its own owner, and the run
// is complete.
TEST_F(Failure, NotBeingAllowedToKeepTheOwnerIsNoFailure) {
  ToolOptions options = In(dir_.path());
  options.fault = "fchown:1:1";  // EPERM
  const ToolResult r = RunTool(kInPlace, options);
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir_ / "guide.xml"), result_);
}

TEST_F(Failure, OpeningOrCreatingFilesFailsForRealAndCreatesNothing) {
  ASSERT_EQ(mkdir((dir_ / "locked").c_str(), 0555), 0);
  WriteFile(dir_ / "locked/guide.xml", original_);
  WriteFile(dir_ / "readonly.xml", "keep me");
  ASSERT_EQ(chmod((dir_ / "readonly.xml").c_str(), 0444), 0);
  WriteFile(dir_ / "secret.xml", original_);
  ASSERT_EQ(chmod((dir_ / "secret.xml").c_str(), 0600), 0);
  const auto before = dir_.Snapshot();
  const std::string tool = ToolForOrdinaryUser();

  struct Case {
    const char* name;
    std::string source, output;
    bool ordinary_user;
    int open_files_limit;
    std::string report;
  } cases[] = {
      {"unreadable input", "secret.xml", "out.xml", true, -1,
       Report("00000020", "File access denied")},
      // Descriptors 0 to 2 and the input's: the limit leaves none for the output.
      {"no descriptor left for the output", "guide.xml", "out.xml", false, 4,
       Report("00000030", "Too many open files")},
      {"read-only output file", "guide.xml", "readonly.xml", true, -1,
       Report("00000030", "File access denied")},
      {"read-only folder", "guide.xml", "locked/out.xml", true, -1,
       Report("00000030", "File access denied")},
      {"in place in a read-only folder", "locked/guide.xml", "locked/guide.xml", true, -1,
       Report("00000030", "File access denied")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOptions options = In(dir_.path());
    if (c.ordinary_user) {
      options.run_as_uid = kOrdinaryUser;
      options.executable = tool;
    }
    options.open_files_limit = c.open_files_limit;
    const ToolResult r =
        RunTool({c.source, "--from", "old.tv", "--to", "new.tv", "--output", c.output}, options);
    EXPECT_EQ(r.out, Summary(c.source, c.output));
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir_.Snapshot(), before);
  }
}

// SIGKILL at random moments of in-place runs: the input path always holds the whole original or
// the whole result, never a part and never nothing. A leftover temporary file is allowed.
TEST(CrashSafety, AKilledInPlaceRunLeavesTheWholeOriginalOrTheWholeResult) {
  ScratchDirectory dir;
  const std::string original = MakeGuide(300'000, false);  // some tens of megabytes
  const std::string result = MakeGuide(300'000, true);
  ASSERT_GT(original.size(), 20u << 20);

  WriteFile(dir / "guide.xml", original);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(kInPlace, In(dir.path())).exit_status, 0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(ReadFile(dir / "guide.xml"), result);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::map<std::string, int> outcomes;
  KillAtRandomMoments(
      kInPlace, dir.path(), full_run, 25, seed, [&] { WriteFile(dir / "guide.xml", original); },
      [&](int kill) {
        const std::string left = ReadFile(dir / "guide.xml");
        EXPECT_TRUE(left == original || left == result)
            << "kill " << kill << " left " << left.size() << " bytes";
        ++outcomes[left == original ? "original" : "result"];
        return left == original || left == result;
      });
  std::printf("after 25 kills: %d originals, %d results\n", outcomes["original"],
              outcomes["result"]);
}

}  // namespace

// A worker or a stage whose thread the system cannot give fails the run with a report, whichever
// start it is: the first of a run or one started beside the others, for every kind of work on
// workers (reading ahead, writing behind, the map pass in pieces, gzip's deflate, a merge's
// pieces, the listing). No hang, no abort, and every file as it was.
TEST(ThreadStart, AThreadThatCannotStartFailsTheRunAtEveryStart) {
  ScratchDirectory dir;
  WriteFile(dir / "guide.xml", MakeGuide(60000, false));
  WriteFile(dir / "other.xml", MakeGuide(30000, false));
  WriteFile(dir / "map.tsv", "old.tv\tnew.tv\n");
  WriteFile(dir / "list.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"old.tv\",Old\nhttp://a/1\n");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int least_starts;  // the run starts at least this many threads, on two cores or more
  } cases[] = {
      {"one channel",
       {"guide.xml", "--from", "old.tv", "--to", "new.tv", "--output", "out.xml"},
       2},
      {"a map", {"guide.xml", "--map", "map.tsv", "--output", "out.xml"}, 3},
      {"a map to gzip", {"guide.xml", "--map", "map.tsv", "--output", "out.xml.gz"}, 4},
      {"a fit", {"guide.xml", "--playlist", "list.m3u", "--output", "out.xml"}, 3},
      {"a merge", {"guide.xml", "--merge", "other.xml", "--output", "out.xml"}, 5},
      {"the listing", {"guide.xml", "--list"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--threads", "4"});
    WriteFile(dir / "out.xml", "the last good guide\n");
    const auto before = dir.Snapshot();
    std::string summary;
    int n = 1;
    for (; n <= 64; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", thread start " + std::to_string(n));
      ToolOptions options = In(dir.path());
      options.fault = "thread:" + std::to_string(n) + ":11";  // EAGAIN
      const ToolResult r = RunTool(arguments, options);
      if (r.exit_status == 0) break;  // the run starts fewer threads than n
      if (n == 1) summary = r.out;
      EXPECT_EQ(r.out, summary) << "the summary, and nothing after it";
      EXPECT_EQ(r.err, Report("00000080", "I/O error 11"));
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(dir.Snapshot(), before) << "every file as it was";
    }
    EXPECT_GT(n - 1, c.least_starts - 1) << c.name << ": every start was made to fail";
    EXPECT_LE(n, 64) << c.name;
    std::filesystem::remove(dir / "out.xml.gz");
  }
}
