// The Windows build run as a user runs it, under Wine: exact command-line strings handed to
// CreateProcessA, and standard output, standard error, exit status and the files left behind
// compared byte for byte. Here the system's own rules hold: letter case in paths does not count,
// an open file is locked against writing, and the error codes are the system's.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli/command_line.hpp"
#include "codecs/codec.hpp"
#include "support/expected_texts.hpp"
#include "support/memory_stream.hpp"
#include "support/test_files.hpp"

namespace {

// On Windows the report names the program with its .exe ending; the rest of the text comes from
// the shared Report.
std::string ReportExe(const std::string& code, const std::string& message) {
  return Report(code, message, "tunemender.exe");
}

namespace fs = std::filesystem;

// The echo of a run's settings, with defaults that fit the ids most tests here use. It stops after
// the DisplayName line, so a test for a refused run appends the usage or error text that follows.
// A setting that was not given appears as an empty value.
std::string Summary(const std::string& source, const std::string& destination,
                    const std::string& from = "old.tv", const std::string& to = "new.tv",
                    const std::string& display = "") {
  return "Running...\r\n\r\nSource: " + source + "\r\nDestination: " + destination +
         "\r\nfrom: " + from + "\r\nto: " + to + "\r\nDisplayName: " + display + "\r\n";
}

// Written with bare line feeds on purpose: the rewritten copy has CR LF, so a file the tool wrote
// can be told from one it left alone by its line ends as well as by its ids.
const std::string kGuide =
    "<tv>\n"
    "  <channel id=\"old.tv\">\n"
    "    <display-name>Old</display-name>\n"
    "  </channel>\n"
    "  <programme start=\"1\" channel=\"old.tv\"><title>A</title></programme>\n"
    "</tv>\n";
// What a move from old.tv to new.tv makes of kGuide. Both the channel's id and the programme's
// reference change, while the display name stays because no --display is given.
const std::string kMoved =
    "<tv>\r\n"
    "  <channel id=\"new.tv\">\r\n"
    "    <display-name>Old</display-name>\r\n"
    "  </channel>\r\n"
    "  <programme start=\"1\" channel=\"new.tv\"><title>A</title></programme>\r\n"
    "</tv>\r\n";

// The built tool's path as Windows sees it: Wine shows the Linux file system as drive Z:.
std::string ToolPath() {
  std::string path = TUNEMENDER_EXE;
  // Only an absolute Linux path gets the drive letter; a path that already starts with a drive is
  // kept and just has its slashes turned.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The initial status is none of the values expected here (0, 1 and 2), so a process that failed to
// start cannot pass for one that ended.
struct Result {
  std::string out, err;
  DWORD exit_status = 0xFFFFFFFF;
};

// Reads a pipe to its end.
std::string Drain(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  // Once every write end is closed and the pipe is empty, ReadFile returns FALSE. That is the
  // normal end of the loop, not an error. The five-argument call is the system's function; the
  // one-argument ReadFile used elsewhere returns a whole file.
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Starts the tool with exactly `command_line` in `directory` and waits for it. With
// `no_stdout`, the tool gets no standard output at all.
Result RunCommandLine(std::string command_line, const fs::path& directory, bool no_stdout = false) {
  // The pipe handles must be inheritable, or the child could not use the write ends it is given.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  // Standard output is drained completely before standard error, so whatever the tool writes to
  // standard error in the meantime has to fit in the pipe's buffer. The request for 1 MiB leaves
  // ample room for these texts.
  EXPECT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 1 << 20));
  EXPECT_TRUE(CreatePipe(&err_read, &err_write, &inherit, 1 << 20));
  // The read ends belong to this process alone, so inheritance is switched off for them again.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Without this flag CreateProcessA ignores the three handles set below.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // With a null handle the tool has no standard output to write to, and the pipe then simply
  // drains as empty.
  startup.hStdOutput = no_stdout ? nullptr : out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const std::string tool = ToolPath();
  const std::string folder = directory.string();
  Result result;
  // The program's path is passed separately, so the first word of the command line is free text,
  // which the splitting test relies on. The command line is taken by value because CreateProcessA
  // wants a buffer it may write to.
  const BOOL started = CreateProcessA(tool.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, folder.c_str(), &startup, &process);
  // This process must give up its own copies of the write ends before draining. While one stayed
  // open, the pipes would never reach their end and Drain would wait forever.
  CloseHandle(out_write);
  CloseHandle(err_write);
  EXPECT_TRUE(started) << "CreateProcessA failed with " << GetLastError();
  if (started) {
    result.out = Drain(out_read);
    result.err = Drain(err_read);
    // The wait comes after the draining, because a tool blocked on a full pipe would never exit.
    // The exit status is final only once the process has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exit_status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

using Files = std::map<std::string, std::string>;

// Each test works in a fresh directory holding only guide.xml, and compares the whole directory
// afterwards, so files that should not be there count as failures too.
class WindowsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the counter does the
    // same for tests within one process.
    static int count = 0;
    dir_ = fs::temp_directory_path() / ("tunemender-test-" + std::to_string(GetCurrentProcessId()) +
                                        "-" + std::to_string(++count));
    fs::create_directories(dir_);
    WriteFile(dir_ / "guide.xml", kGuide);
  }
  void TearDown() override {
    // Windows refuses to delete a read-only file, and some tests set that attribute, so it is
    // cleared before the directory is removed.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // With an error code, remove_all does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Result Run(const std::string& command_line) { return RunCommandLine(command_line, dir_); }
  // File names are taken as the directory holds them, so a comparison also checks the letter case
  // of names the tool created.
  Files Snapshot() const {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
  }
  fs::path dir_;
};

// Running without arguments prints the usage and still counts as success, unlike incomplete
// settings, which end with status 2.
TEST_F(WindowsRun, NoArgumentsHelpAndVersion) {
  struct Case {
    std::string line, out;
  } cases[] = {
      {"tunemender.exe", kUsage},
      {"tunemender.exe --help", HelpText()},
      {"tunemender.exe --version", "tunemender " TUNEMENDER_VERSION "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r = Run(c.line);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0u);
  }
}

TEST_F(WindowsRun, NoUsableStandardOutputIsReportedBeforeAnyFileIsTouched) {
  const Result r = RunCommandLine(
      "tunemender.exe guide.xml --from old.tv --to new.tv --output out.xml", dir_, true);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ReportExe("00000010", "I/O error 105"));
  EXPECT_EQ(r.exit_status, 1u);
  // No out.xml may exist: the missing output is noticed before the destination is created.
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}}));
}

TEST_F(WindowsRun, ACompleteRunWritesTheRewrittenCopy) {
  const Result r = Run("tunemender.exe Guide.XML --from old.tv --to new.tv --output Out.xml");
  // The paths were typed with capitals but are echoed in lower case, and the new file's name is in
  // lower case as well.
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}, {"out.xml", kMoved}}));
}

TEST_F(WindowsRun, IncompleteSettingsAndAMissingSourceEndWithStatus2) {
  Result r = Run("tunemender.exe guide.xml --from old.tv --output out.xml");
  // The missing --to shows as an empty value in the summary, and the usage follows it on standard
  // output.
  EXPECT_EQ(r.out, Summary("guide.xml", "out.xml", "old.tv", "") + kUsage);
  EXPECT_EQ(r.exit_status, 2u);
  r = Run("tunemender.exe missing.xml --from old.tv --to new.tv --output out.xml");
  EXPECT_EQ(r.out, Summary("missing.xml", "out.xml") + "\r\nError: Source file does not exist\r\n");
  EXPECT_EQ(r.exit_status, 2u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}}));
}

// Both spellings become guide.xml, so source and destination are the same path and the guide is
// replaced by its rewritten copy.
TEST_F(WindowsRun, PathsDifferingInLetterCaseOnlyMakeAnInPlaceRun) {
  const Result r = Run("tunemender.exe GUIDE.xml --from old.tv --to new.tv --output guide.XML");
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kMoved}})) << "no temporary file is left";
}

// Found by the file's identity before anything is created: the same code as on Linux.
TEST_F(WindowsRun, TheOpenInputUnderAnotherNameIsASharingViolation) {
  // The temporary file has the output's name with the ending .~tm, as guide.~tm does for
  // guide.xml. A guide called x.~tm rewritten in place would therefore be its own temporary file.
  // In the other row the two paths differ as text but lead to the same file.
  WriteFile(dir_ / "x.~tm", kGuide);
  const Files before = Snapshot();
  struct Case {
    std::string line, source, output;
  } cases[] = {
      {"tunemender.exe guide.xml --from old.tv --to new.tv --output .\\guide.xml", "guide.xml",
       ".\\guide.xml"},
      {"tunemender.exe x.~tm --from old.tv --to new.tv --output x.~tm", "x.~tm", "x.~tm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r = Run(c.line);
    EXPECT_EQ(r.out, Summary(c.source, c.output));
    // 32 is the Windows code for a sharing violation.
    EXPECT_EQ(r.err, ReportExe("00000031", "I/O error 32"));
    EXPECT_EQ(r.exit_status, 1u);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(WindowsRun, PathsLongerThan259Bytes) {
  // Windows limits a classic path to 260 characters including the closing zero, so 300 is too long
  // in any directory. As a source such a name just counts as missing, with status 2; as a
  // destination it is an I/O failure, with status 1.
  const std::string long_name(300, 'g');
  Result r = Run("tunemender.exe " + long_name + " --from old.tv --to new.tv --output out.xml");
  EXPECT_EQ(r.out, Summary(long_name, "out.xml") + "\r\nError: Source file does not exist\r\n");
  EXPECT_EQ(r.exit_status, 2u);
  r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output " + long_name);
  EXPECT_EQ(r.out, Summary("guide.xml", long_name));
  EXPECT_EQ(r.err, ReportExe("00000030", "Invalid filename"));
  EXPECT_EQ(r.exit_status, 1u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}}));
}

TEST_F(WindowsRun, AReadOnlyInputInPlaceIsReportedAndNothingIsLeftBesideIt) {
  // An assertion, because without the attribute the run would succeed and the rest of the test
  // would mean nothing.
  ASSERT_TRUE(SetFileAttributesA((dir_ / "guide.xml").string().c_str(), FILE_ATTRIBUTE_READONLY));
  const Result r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output guide.xml");
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml"));
  EXPECT_EQ(r.err, ReportExe("00000073", "File access denied"));
  EXPECT_EQ(r.exit_status, 1u);
  // The guide still has its old text and no guide.~tm is left beside it, although the run failed.
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}}));
}

TEST_F(WindowsRun, AnInputThatAnotherProgramHoldsOpenIsNotReplaced) {
  // Another program reads the guide and lets others read it too, but not delete or rename it.
  const HANDLE held = CreateFileA((dir_ / "guide.xml").string().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Sharing for reading lets the tool read the guide as usual, so the refusal comes from replacing
  // the file, not from opening it.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Result r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output guide.xml");
  // Released before the checks, so that the snapshot and the removal of the directory find the
  // file free.
  CloseHandle(held);
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml"));
  EXPECT_EQ(r.err, ReportExe("00000073", "File access denied"));  // the system's own code, 5
  EXPECT_EQ(r.exit_status, 1u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}}));
}

// The temporary file: a leftover of a killed run is replaced; one that a running run holds (open
// without delete sharing) is left alone and the run refused; an output is replaced, not
// overwritten, and a failure leaves the old one as it was.
TEST_F(WindowsRun, TheTemporaryFileIsExclusiveAndOutputsAreReplacedWhole) {
  // Nobody holds this file open, so it does not block the run, and it is gone afterwards.
  WriteFile(dir_ / "guide.~tm", "a leftover");
  Result r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output guide.xml");
  EXPECT_EQ(r.exit_status, 0u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kMoved}}));

  WriteFile(dir_ / "guide.xml", kGuide);
  WriteFile(dir_ / "guide.~tm", "held by a run");
  const HANDLE held = CreateFileA((dir_ / "guide.~tm").string().c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output guide.xml");
  CloseHandle(held);
  // A temporary file in use is a refusal, told on the console with status 2, not an I/O failure
  // reported with status 1.
  EXPECT_EQ(r.out, Summary("guide.xml", "guide.xml") +
                       "\r\nError: Another run is writing guide.xml (its temporary file guide.~tm "
                       "is in use)\r\n");
  EXPECT_EQ(r.exit_status, 2u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}, {"guide.~tm", "held by a run"}}));
  // The next runs write out.xml and would leave this file alone, so it would turn up in their
  // snapshots.
  DeleteFileA((dir_ / "guide.~tm").string().c_str());

  WriteFile(dir_ / "out.xml", "the last good guide");
  r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output out.xml");
  EXPECT_EQ(r.exit_status, 0u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}, {"out.xml", kMoved}}));
  WriteFile(dir_ / "out.xml", "the last good guide");
  // A read-only destination makes the replacement fail after a successful one, and the old text
  // must still be there in full.
  ASSERT_TRUE(SetFileAttributesA((dir_ / "out.xml").string().c_str(), FILE_ATTRIBUTE_READONLY));
  r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output out.xml");
  EXPECT_EQ(r.err, ReportExe("00000030", "File access denied"));
  EXPECT_EQ(r.exit_status, 1u);
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}, {"out.xml", "the last good guide"}}));
}

TEST_F(WindowsRun, TheCommandLineIsSplitByTheToolsOwnRules) {
  // The echoed settings show how each line was split. In the first row the empty quotes after
  // --display vanish, so its value is "New Name". In the third, the quote after the backslash
  // opens a quoted stretch and the backslash stays, giving new\x y, where the usual C runtime
  // rules would produce a literal quote.
  struct Case {
    std::string line, out;
  } cases[] = {
      // Quotes in mid-argument; "" between arguments is no argument.
      {"tunemender.exe gu\"ide.x\"ml --from old.tv --to new.tv --display \"\" \"New Name\" "
       "--output out.xml",
       Summary("guide.xml", "out.xml", "old.tv", "new.tv", "New Name")},
      // Tabs separate; an unterminated quote runs to the end of the line.
      {"tunemender.exe\tguide.xml\t--from\told.tv --to \"new tv\" --output \"out file.xml",
       Summary("guide.xml", "out file.xml", "old.tv", "new tv")},
      // A backslash before a quote is an ordinary byte.
      {"tunemender.exe guide.xml --from old.tv --to new\\\"x y\" --output out.xml",
       Summary("guide.xml", "out.xml", "old.tv", "new\\x y")},
      // The program's own name, quoted, is no argument.
      {"\"C:\\Program Files\\tunemender.exe\" \"\" guide.xml --from old.tv --to new.tv --output "
       "o.xml",
       Summary("guide.xml", "o.xml")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r = Run(c.line);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0u);
  }
}

TEST_F(WindowsRun, GzipGuidesAreReadAndWrittenAndXzIsRefused) {
  StringSink compressed;
  const auto gzip = TextSink(StreamFormat::Gzip, compressed);
  // End finishes the gzip stream, so the bytes may be taken only after it. It runs only if Write
  // succeeded.
  ASSERT_TRUE(gzip->Write(kGuide).ok() && gzip->End().ok());
  WriteFile(dir_ / "guide.xml.gz", compressed.bytes());
  Result r = Run("tunemender.exe guide.xml.gz --from old.tv --to new.tv --output guide.xml.gz");
  EXPECT_EQ(r.out, Summary("guide.xml.gz", "guide.xml.gz"));
  EXPECT_EQ(r.exit_status, 0u);
  StringSource file(ReadFile(dir_ / "guide.xml.gz"));
  const auto text = TextSource(StreamFormat::Gzip, file);
  std::string moved;
  ASSERT_TRUE(ReadAll(*text, moved).ok());
  // The text is compared after unpacking, since the compressed bytes may differ between equally
  // valid gzip files.
  EXPECT_EQ(moved, kMoved);

  // The length is given because the text contains zero bytes: 1 + 4 + 3 = 8 bytes and the
  // literal's own closing zero make 9. The literal is split after \xfd because the 7 would
  // otherwise be read as part of the hex escape.
  WriteFile(dir_ / "guide.xml.xz", std::string("\xfd"
                                               "7zXZ\0\0\0",
                                               9));
  r = Run("tunemender.exe guide.xml.xz --from old.tv --to new.tv --output out.xml");
  EXPECT_EQ(r.out,
            Summary("guide.xml.xz", "out.xml") +
                "\r\nError: Source file is compressed as xz, which this tool cannot read\r\n");
  EXPECT_EQ(r.exit_status, 2u);
  // Here the source is plain XML, so the destination's ending alone leads to the refusal.
  r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output out.xml.xz");
  EXPECT_EQ(r.out,
            Summary("guide.xml", "out.xml.xz") +
                "\r\nError: Destination file would be compressed as xz, which this tool cannot "
                "write\r\n");
  EXPECT_EQ(r.exit_status, 2u);
  EXPECT_FALSE(fs::exists(dir_ / "out.xml")) << "nothing created";
  EXPECT_FALSE(fs::exists(dir_ / "out.xml.xz"));
}

TEST_F(WindowsRun, AMapRunMovesItsChannels) {
  // The second row names a channel the guide does not have. It is reported as not found, yet the
  // run succeeds with 1 of 2 moved, and the map's name is echoed in lower case like the other
  // paths.
  WriteFile(dir_ / "map.tsv", "old.tv\tnew.tv\r\nabsent.tv\tx.tv\r\n");
  const Result r = Run("tunemender.exe guide.xml --map MAP.tsv --output out.xml");
  EXPECT_EQ(r.out,
            "Running...\r\n\r\nSource: guide.xml\r\nDestination: out.xml\r\nMap: map.tsv\r\n"
            "Moved 1 of 2 channels.\r\nNot in the guide: absent.tv\r\n");
  EXPECT_EQ(r.exit_status, 0u);
  EXPECT_EQ(ReadFile(dir_ / "out.xml"), kMoved);
}

// "--output -": the guide alone on standard output, the console on standard error.
TEST_F(WindowsRun, AGuideToStandardOutputSendsTheConsoleToStandardError) {
  const Result r = Run("tunemender.exe guide.xml --from old.tv --to new.tv --output -");
  // An exact match also shows that the line ends reach standard output as CR LF, without a second
  // CR added on the way.
  EXPECT_EQ(r.out, kMoved);
  EXPECT_EQ(r.err, Summary("guide.xml", "-"));
  EXPECT_EQ(r.exit_status, 0u);
  // The dash must not be taken as a file name, so no file called "-" may appear.
  EXPECT_EQ(Snapshot(), (Files{{"guide.xml", kGuide}}));
}

}  // namespace
