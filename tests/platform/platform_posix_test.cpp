/*
 * Checks the Linux side of the platform layer against the running system: how errno values become
 * messages, how failed reads and short writes are reported, and how temporary files are named,
 * created, locked and given room. Failures are provoked by reading a folder, limiting the file
 * size in a child process or putting links, pipes and locked files in the way. The outcome is then
 * checked on disk as well as by the returned Status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/failure_report.hpp"
#include "files/file_stream.hpp"
#include "platform/platform.hpp"
#include "streams/line_reader.hpp"
#include "support/test_files.hpp"
#include "support/tool_runner.hpp"

namespace {

namespace fs = std::filesystem;

TEST(SystemError, GivesErrnoValuesTheirNamedMessages) {
  // The step decides together with the errno: ENOENT is a missing file for the input, an invalid
  // name for the output and a bare number when replacing. OutputIsInput gives 32 although its
  // error is 0, and ConsoleCheck gives 105 for EBADF, which is 9 on Linux.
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
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::Failed);
  EXPECT_EQ(reader.status().step, Step::ReadInput);
  EXPECT_EQ(reader.status().error, EISDIR);
  close(fd);
}

// Parts of every length, more than one call takes, come out joined; a write that stops short
// goes on from the byte it stopped at, and its failure is the step's.
TEST(WriteGathered, WritesEveryPartInOrderAndGoesOnFromAShortWrite) {
  ScratchDirectory dir;
  std::vector<std::string> texts;
  std::string all;
  for (int i = 0; i < 200; ++i) {
    // The lengths are all different and below 500, and the first is 0, so an empty part is among
    // them.
    texts.push_back(
        std::string(static_cast<size_t>(i * 37 % 500), static_cast<char>('a' + i % 26)));
    all += texts.back();
  }
  // Made only after the loop: push_back may move the strings to new memory, and views taken
  // earlier would then point at the old place.
  const std::vector<std::string_view> parts(texts.begin(), texts.end());
  const std::string path = dir / "out";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteGathered(fd, parts, Step::WriteOutput).ok());
  close(fd);
  EXPECT_EQ(ReadFile(path), all);

  // A file size limit in the middle of a part: the first call stops there, the next one fails.
  const size_t limit = all.size() / 2 + 3;
  fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The limit holds for a whole process, and a lowered hard limit cannot be raised again without
  // privilege, so it is set in a child. The child shares the open file and reports back by its
  // exit status.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process at the limit; ignored, it lets the write fail with
    // EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    const Status s = WriteGathered(fd, parts, Step::WriteOutput);
    // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
    // test process, which would otherwise be written twice.
    _exit(!s.ok() && s.step == Step::WriteOutput && s.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), all.substr(0, limit));
}

TEST(TemporaryPath, ReplacesTheExtensionOfTheFileNameOnly) {
  // Only the last dot after the last slash starts the extension: the dot in a.b/guide is left
  // alone, and x.y.z becomes x.y.~tm. A leading dot counts too, so .hidden gives just .~tm.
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

// What stands at the temporary name, and what CreateTemporary makes of it.
TEST(CreateTemporary, TakesAFreeNameOrALeftoverAndLeavesEverythingElseAlone) {
  enum class There { Nothing, Leftover, HeldByARun, Link, DanglingLink, Folder, Pipe, TheInput };
  struct Case {
    const char* name;
    There there;
    Temporary want;
    Step failure;  // None: no failure
  } cases[] = {
      {"a free name", There::Nothing, Temporary::Created, Step::None},
      {"a leftover of a killed run", There::Leftover, Temporary::Created, Step::None},
      {"the file of a running run", There::HeldByARun, Temporary::InUse, Step::None},
      {"a link to a file", There::Link, Temporary::InTheWay, Step::None},
      {"a dangling link", There::DanglingLink, Temporary::InTheWay, Step::None},
      {"a folder", There::Folder, Temporary::InTheWay, Step::None},
      {"a pipe", There::Pipe, Temporary::InTheWay, Step::None},
      {"the input itself", There::TheInput, Temporary::Created, Step::OutputIsInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string temporary = dir / "guide.~tm";
    WriteFile(dir / "victim", "precious");
    int held = -1;
    switch (c.there) {
      case There::Nothing:
        break;
      case There::Leftover:
        WriteFile(temporary, "half a guide");
        break;
      case There::HeldByARun:
        WriteFile(temporary, "being written");
        // A flock lock belongs to the open file, not to the process. This separate open therefore
        // acts like another run although all happens in one process, and the lock lasts until held
        // is closed.
        held = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        break;
      case There::Link:
        // The target is relative and is looked up in the folder of the link, so this points at the
        // victim file beside it. Writing through the link would spoil the text checked at the end.
        ASSERT_EQ(symlink("victim", temporary.c_str()), 0);
        break;
      case There::DanglingLink:
        ASSERT_EQ(symlink("nowhere", temporary.c_str()), 0);
        break;
      case There::Folder:
        ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
        break;
      case There::Pipe:
        ASSERT_EQ(mkfifo(temporary.c_str(), 0644), 0);
        break;
      case There::TheInput:
        WriteFile(temporary, "the guide");
        break;
    }
    OpenedFile input;
    // In the last case the file at the temporary name is itself the input, which has to be refused
    // and left as it was.
    const std::string input_path = c.there == There::TheInput ? temporary : dir / "victim";
    ASSERT_TRUE(OpenToRead(input_path, Step::OpenInput, Step::InspectInput, input).ok());
    // A pipe cannot be read for a snapshot: only its kind is compared.
    const bool pipe = c.there == There::Pipe;
    const auto before = pipe ? std::map<std::string, std::string>() : dir.Snapshot();

    FileHandle output = kNoFile, lock = kNoFile;
    Temporary result = Temporary::InUse;
    const Status s = CreateTemporary(temporary, input, output, lock, result);
    EXPECT_EQ(s.step, c.failure);
    if (s.ok()) {
      EXPECT_EQ(result, c.want);
    }
    if (s.ok() && result == Temporary::Created) {
      struct stat info;
      // lstat looks at the name itself, so a link there could not pass for the regular file behind
      // it.
      ASSERT_EQ(lstat(temporary.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      EXPECT_EQ(info.st_size, 0) << "a new file, not the leftover opened";
      // While this run holds it, another is kept off.
      FileHandle other = kNoFile, other_lock = kNoFile;
      // Starts at the value it must not end with, so InUse has to come from the call.
      Temporary second = Temporary::Created;
      ASSERT_TRUE(CreateTemporary(temporary, input, other, other_lock, second).ok());
      EXPECT_EQ(second, Temporary::InUse);
      RemoveTemporary(temporary, output, lock);
      // symlink_status does not follow links, so even a dangling link left behind would count as
      // existing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    } else if (pipe) {
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(temporary))) << "left alone";
    } else {
      EXPECT_EQ(dir.Snapshot(), before) << "left alone";
    }
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");
    if (held >= 0) close(held);
    close(static_cast<int>(input.handle));
  }
}

// Room for a result as long as the input is reserved where a file system finds room on a device
// (ext4), and not in memory (tmpfs), where it would only fill pages that the writes fill again.
TEST(CreateTemporary, ReservesRoomOnADeviceAndNotInMemory) {
  struct Case {
    const char* folder;
    long type;  // the file system that folder must be on for the case to mean anything
    bool reserved;
  } cases[] = {
      {nullptr, 0xEF53, true},  // the scratch folder, where it is on ext2/3/4
      {"/dev/shm", TMPFS_MAGIC, false},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder ? c.folder : "the scratch folder");
    ScratchDirectory scratch;
    std::string folder = scratch.path();
    if (c.folder) {
      // mkdtemp writes the name it chose over the X's, so this must be a writable array.
      char name[] = "/dev/shm/tunemender-test-XXXXXX";
      if (access(c.folder, W_OK) != 0 || mkdtemp(name) == nullptr) continue;
      folder = name;
    }
    struct statfs info;
    // The expectation holds for the named file system only, so a folder on another one is passed
    // over. The counter ran tells whether a case applied; with none the test is reported as
    // skipped, not passed.
    if (statfs(folder.c_str(), &info) == 0 && info.f_type == c.type) {
      ++ran;
      WriteFile(folder + "/guide.xml", std::string(4 << 20, 'x'));
      OpenedFile input;
      ASSERT_TRUE(
          OpenToRead(folder + "/guide.xml", Step::OpenInput, Step::InspectInput, input).ok());
      FileHandle output = kNoFile, lock = kNoFile;
      Temporary result = Temporary::InUse;
      const std::string temporary = folder + "/guide.xml.~tm";
      ASSERT_TRUE(CreateTemporary(temporary, input, output, lock, result).ok());
      ASSERT_EQ(result, Temporary::Created);
      struct stat made;
      ASSERT_EQ(stat(temporary.c_str(), &made), 0);
      EXPECT_EQ(made.st_size, 0);
      // st_blocks counts units of 512 bytes whatever the block size of the file system, so 4 MiB
      // of reserved room shows as at least 8192, while st_size stays 0 because nothing has been
      // written.
      EXPECT_EQ(made.st_blocks * 512 >= (4 << 20), c.reserved) << made.st_blocks << " blocks";
      RemoveTemporary(temporary, output, lock);
      close(static_cast<int>(input.handle));
    }
    if (c.folder) fs::remove_all(folder);
  }
  if (ran == 0) GTEST_SKIP() << "neither ext4 here nor tmpfs at /dev/shm";
}

TEST(CreateTemporary, AMissingFolderIsTheOutputsInvalidFilename) {
  OpenedFile input;
  FileHandle output = kNoFile, lock = kNoFile;
  Temporary result;
  // No input is opened here and result is not read, since the creation is expected to fail. ENOENT
  // at the step CreateOutput gives this message, as in the table of the SystemError test.
  const Status s = CreateTemporary("/nonexistent-folder/guide.~tm", input, output, lock, result);
  EXPECT_EQ(FailureMessage(s), "Invalid filename");
  EXPECT_EQ(s.step, Step::CreateOutput);
}

}  // namespace
