/*
 * Checks the platform layer on Linux: the message each pair of step and errno leads to, the
 * temporary path made from a given path, and a real read error travelling from a descriptor
 * through FileSource to the status of LineReader. The first two are pure tables; the last opens
 * the current directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "failure_report.hpp"
#include "file_stream.hpp"
#include "line_reader.hpp"
#include "platform.hpp"

namespace {

TEST(SystemError, GivesErrnoValuesTheirNamedMessages) {
  // The step matters as much as the code: ENOENT is "File not found" when opening the input,
  // "Invalid filename" when creating the output and plain "I/O error 2" when replacing the input.
  // The number shown need not be errno either: EBADF at ConsoleCheck gives 105, and OutputIsInput
  // gives 32 with no error at all.
  struct Case {
    Step step;
    int error;
    std::string message;
  } cases[] = {
      {Step::OpenInput, ENOENT, "File not found"},
      {Step::CreateOutput, ENOENT, "Invalid filename"},
      {Step::CreateOutput, ENOTDIR, "Invalid filename"},
      {Step::OpenInput, ENOTDIR, "I/O error 20"},
      {Step::ReplaceInput, ENOENT, "I/O error 2"},
      {Step::OpenInput, EMFILE, "Too many open files"},
      {Step::CreateOutput, ENFILE, "Too many open files"},
      {Step::OpenInput, EACCES, "File access denied"},
      {Step::CreateOutput, EPERM, "File access denied"},
      {Step::CreateOutput, EISDIR, "File access denied"},
      {Step::CreateOutput, EROFS, "File access denied"},
      {Step::CreateOutput, ETXTBSY, "File access denied"},
      {Step::ReadInput, EIO, "I/O error 5"},  // not "File access denied": errno 5 is EIO
      {Step::WriteOutput, ENOSPC, "I/O error 28"},
      {Step::ConsoleWrite, EPIPE, "I/O error 32"},
      {Step::OutputIsInput, 0, "I/O error 32"},
      {Step::ConsoleCheck, EBADF, "I/O error 105"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FailureMessage(SystemError(c.step, c.error)), c.message);
  }
  EXPECT_EQ(FailureReport(SystemError(Step::CreateOutput, ENOENT), "tunemender"),
            "Exception IOError in module tunemender at 00000030.\r\nInvalid filename.\r\n\r\n");
}

TEST(ReadBytes, ReportsAReadErrorOfTheSystemInsteadOfTakingItForTheEnd) {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(fd, 0);
  FileSource source(SystemFiles(), fd);
  LineReader reader(source);
  std::string_view line;
  // Taken for End, the failure would pass for an empty input.
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::Failed);
  EXPECT_EQ(reader.status().step, Step::ReadInput);
  EXPECT_EQ(reader.status().error, EISDIR);
  close(fd);
}

TEST(TemporaryPath, ReplacesTheExtensionOfTheFileNameOnly) {
  // A dot in a directory name is left alone, a leading dot counts as the start of the extension,
  // and "guide.~tm" maps to itself, so the result can equal the path given.
  struct Case {
    std::string path, want;
  } cases[] = {
      {"guide.xml", "guide.~tm"},
      {"guide", "guide.~tm"},
      {"x.y.z", "x.y.~tm"},
      {"a.b/guide", "a.b/guide.~tm"},
      {"/srv/epg.d/tv.xml", "/srv/epg.d/tv.~tm"},
      {"guide.~tm", "guide.~tm"},
      {".hidden", ".~tm"},
      {"dir/.hidden", "dir/.~tm"},
      {"a.b\\guide", "a.~tm"},  // a backslash is an ordinary byte of a Linux file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TemporaryPath(c.path), c.want);
  }
}

}  // namespace
