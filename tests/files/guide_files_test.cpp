// The file work of a run over real files in a test folder, with a file system that fails any
// step on demand: what each failure reports and what it leaves behind, in-process and the same
// on every platform.
#include "files/guide_files.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "line_pass/channel_rewrite.hpp"
#include "support/test_files.hpp"

namespace {

// The file work with a line pass: the text cut into lines by a reader of its own.
using GuidePass = std::function<Status(LineReader&, LineWriter&)>;
// Runs a line pass through the real file work. The reader is built inside the callback because the
// byte source exists only once RewriteGuideText hands it over. The status of the pass goes
// straight back to that function, so a failed read or write inside the pass can reach the Outcome.
Outcome RewriteGuide(const Plan& plan, FileSystem& files, const GuidePass& pass) {
  return RewriteGuideText(plan, files, [&](ByteSource& text, LineWriter& writer) {
    LineReader reader(text);
    return pass(reader, writer);
  });
}

// The operations a test can make fail. Read stands for both Read and ReadAt, which share one
// count.
enum class Call { OpenToRead, CreateTemporary, Read, Write, Close, CommitOutput, RenameOver };

// The platform's file system, but the `nth` call of `call` fails with `step` and error 5.
class FaultyFiles : public FileSystem {
 public:
  // `nth` counts from 1. The default constructor passes 0, which the count never equals because it
  // is raised before it is compared, so such an object passes every call on to the platform.
  FaultyFiles(Call call, int nth) : call_(call), nth_(nth) {}
  FaultyFiles() : FaultyFiles(Call::OpenToRead, 0) {}

  // A failure carries the step the caller gave for opening, and the real file is not opened at
  // all.
  Status OpenToRead(const std::string& path, Step open, Step inspect, OpenedFile& file) override {
    if (Fails(Call::OpenToRead)) return Status::Failed(open, 5);
    return FileSystem::OpenToRead(path, open, inspect, file);
  }
  // Fails before the platform call, so no temporary file exists yet and both handles stay as the
  // caller left them.
  Status CreateTemporary(const std::string& path, const OpenedFile& input, FileHandle& output,
                         FileHandle& lock, Temporary& result) override {
    if (Fails(Call::CreateTemporary)) return Status::Failed(Step::CreateOutput, 5);
    return FileSystem::CreateTemporary(path, input, output, lock, result);
  }
  Status Read(FileHandle file, char* buffer, size_t capacity, size_t& got, Step step) override {
    if (Fails(Call::Read)) return Status::Failed(step, 5);
    return FileSystem::Read(file, buffer, capacity, got, step);
  }
  // A read at an offset counts as a read (a regular file is read at offsets alone).
  Status ReadAt(FileHandle file, uint64_t offset, char* buffer, size_t capacity, size_t& got,
                Step step) override {
    if (Fails(Call::Read)) return Status::Failed(step, 5);
    return FileSystem::ReadAt(file, offset, buffer, capacity, got, step);
  }
  Status Write(FileHandle file, std::string_view bytes, Step step) override {
    if (Fails(Call::Write)) return Status::Failed(step, 5);
    return FileSystem::Write(file, bytes, step);
  }
  Status Close(FileHandle file, Step step) override {
    if (Fails(Call::Close)) return Status::Failed(step, 5);
    return FileSystem::Close(file, step);
  }
  Status CommitOutput(FileHandle output, bool temporary, bool durable,
                      const FileAttributes& attributes) override {
    if (Fails(Call::CommitOutput)) {
      // Called by its qualified name, which bypasses the override above, so the handle really is
      // closed. Its status is dropped because the injected failure is the one to report.
      FileSystem::Close(output, Step::CloseOutput);  // closed whatever happens, as the real one
      return Status::Failed(Step::CloseOutput, 5);
    }
    return FileSystem::CommitOutput(output, temporary, durable, attributes);
  }
  // Failing before the real rename leaves the finished temporary file beside an untouched target,
  // so the code under test has to clear it away itself.
  Status RenameOver(const std::string& temporary, const std::string& target, bool durable,
                    FileHandle lock) override {
    if (Fails(Call::RenameOver)) return Status::Failed(Step::ReplaceInput, 5);
    return FileSystem::RenameOver(temporary, target, durable, lock);
  }

 private:
  // The `&&` raises the count only for the chosen operation, and the equality makes just one call
  // fail. With Read and 2, the first read passes, the second fails, and a third would pass again.
  bool Fails(Call call) { return call == call_ && ++seen_ == nth_; }
  Call call_;
  int nth_;
  int seen_ = 0;
};

// Written with LF, while the expected result below has CRLF throughout, so comparing bytes checks
// the line endings as well as the two changed ids.
const std::string kGuide =
    "<tv>\n  <channel id=\"old.tv\">\n    <display-name>Old</display-name>\n  </channel>\n"
    "  <programme channel=\"old.tv\"><title>A</title></programme>\n</tv>\n";
const std::string kMoved =
    "<tv>\r\n  <channel id=\"new.tv\">\r\n    <display-name>Old</display-name>\r\n  </channel>\r\n"
    "  <programme channel=\"new.tv\"><title>A</title></programme>\r\n</tv>\r\n";

// The last argument, the display name, is empty, and kMoved accordingly still says "Old". The rule
// is built anew on each call, so no state passes from one run to the next.
Status MoveOldTv(LineReader& reader, LineWriter& writer) {
  ChannelRule rule("old.tv", "new.tv", "");
  return RunLinePass(reader, writer, rule);
}

// Source, destination and target are one path. The temporary file sits in the same folder, where a
// listing of the folder would show it if it were left behind.
Plan InPlace(const TestFolder& folder) {
  Plan plan;
  plan.source = plan.destination = plan.target = folder / "guide.xml";
  plan.in_place = plan.replaces = true;
  plan.temporary = folder / "guide.~tm";
  return plan;
}

Plan ToNewFile(const TestFolder& folder) {
  Plan plan;
  plan.source = folder / "guide.xml";
  plan.destination = plan.target = folder / "out.xml";
  plan.temporary = folder / "out.~tm";
  return plan;
}

TEST(RewriteGuide, WritesTheResultAndReplacesAnInPlaceInputWithNothingLeftBeside) {
  TestFolder folder;
  WriteFile(folder / "guide.xml", kGuide);
  FaultyFiles files;
  Outcome done = RewriteGuide(ToNewFile(folder), files, MoveOldTv);
  ASSERT_TRUE(done.failure.ok());
  EXPECT_FALSE(done.refusal);
  EXPECT_EQ(folder.Files(),
            (std::map<std::string, std::string>{{"guide.xml", kGuide}, {"out.xml", kMoved}}));

  // The second run starts from the still unchanged guide.xml, and out.xml from the first run must
  // survive it. Comparing the whole folder also catches a leftover temporary file.
  done = RewriteGuide(InPlace(folder), files, MoveOldTv);
  ASSERT_TRUE(done.failure.ok());
  EXPECT_EQ(folder.Files(),
            (std::map<std::string, std::string>{{"guide.xml", kMoved}, {"out.xml", kMoved}}));
}

// Each failure is the one reported; the input and a previous output are never touched, and no
// temporary file is left, in place or not.
TEST(RewriteGuide, EachFailingStepIsReportedAndLeavesEveryFileAsItWas) {
  struct Case {
    const char* name;
    Call call;
    int nth;
    Step step;
  } cases[] = {
      {"opening the input", Call::OpenToRead, 1, Step::OpenInput},
      {"reading the first bytes", Call::Read, 1, Step::ReadInput},
      {"creating the temporary file", Call::CreateTemporary, 1, Step::CreateOutput},
      {"reading on", Call::Read, 2, Step::ReadInput},
      {"writing", Call::Write, 1, Step::WriteOutput},
      {"closing the input", Call::Close, 1, Step::CloseInput},
      {"committing the output", Call::CommitOutput, 1, Step::CloseOutput},
      {"the rename", Call::RenameOver, 1, Step::ReplaceInput},
  };
  for (const bool in_place : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", in place" : ", over an old output"));
      TestFolder folder;
      WriteFile(folder / "guide.xml", kGuide);
      WriteFile(folder / "out.xml", "the last good guide");
      // Names and contents together, so a changed, missing or extra file each breaks the
      // comparison at the end.
      const auto before = folder.Files();
      FaultyFiles files(c.call, c.nth);
      Plan plan = in_place ? InPlace(folder) : ToNewFile(folder);
      // Needed for the plan that writes to a new file, which does not set it: here out.xml already
      // exists.
      plan.replaces = true;
      const Outcome failed = RewriteGuide(plan, files, MoveOldTv);
      EXPECT_EQ(failed.failure.step, c.step);
      EXPECT_EQ(folder.Files(), before);
    }
  }
}

TEST(RewriteGuide, AFormatItCannotRewriteIsRefusedBeforeAnyOutputExists) {
  // The zstd magic is a literal of its own because a hex escape takes every hex digit after it:
  // joined to "frame", \xfd would swallow the "f".
  struct Case {
    std::string input, output, message;
  } cases[] = {
      {std::string("\x28\xb5\x2f\xfd", 4) + "frame", "out.xml",
       "Source file is compressed as zstd, which this tool cannot read"},
      {"BZh91AY", "out.xml", "Source file is compressed as bzip2, which this tool cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TestFolder folder;
    WriteFile(folder / "guide.xml", c.input);
    FaultyFiles files;
    const Outcome refused = RewriteGuide(ToNewFile(folder), files, MoveOldTv);
    // A refusal is not a failure: the status stays ok and the message comes in `refusal`, which
    // must be set before it is read below.
    EXPECT_TRUE(refused.failure.ok());
    ASSERT_TRUE(refused.refusal);
    EXPECT_EQ(refused.refusal->message, c.message);
    // The one file is the input, so neither out.xml nor its temporary file was left.
    EXPECT_EQ(folder.Files().size(), 1u);
  }
}

// The limit is inclusive: 10,000 bytes pass with a limit of 10,000 and are refused with 9,999, as
// a failure of the read step.
TEST(ReadSmallFile, ReadsTheWholeFileAndRefusesOneOverTheLimit) {
  TestFolder folder;
  const std::string text(10'000, 'm');
  WriteFile(folder / "map.tsv", text);
  FaultyFiles files;
  std::string got;
  ASSERT_TRUE(ReadSmallFile(files, folder / "map.tsv",
                            {10'000, Step::OpenMap, Step::ReadMap, Step::CloseMap}, got)
                  .ok());
  EXPECT_EQ(got, text);
  const Status large = ReadSmallFile(files, folder / "map.tsv",
                                     {9'999, Step::OpenMap, Step::ReadMap, Step::CloseMap}, got);
  EXPECT_EQ(large.step, Step::ReadMap);
  EXPECT_EQ(large.error, kFileTooLarge);
  // All the text can be read here, yet a failing close still makes the whole call fail, under the
  // close step.
  FaultyFiles failing_close(Call::Close, 1);
  EXPECT_EQ(ReadSmallFile(failing_close, folder / "map.tsv",
                          {10'000, Step::OpenMap, Step::ReadMap, Step::CloseMap}, got)
                .step,
            Step::CloseMap);
}

}  // namespace
