/*
 * Checks line reading, editing and writing on real file descriptors, then the failure messages and
 * the name of the temporary file. Memory files stand for ordinary input and output, while a
 * directory and /dev/full make the kernel itself return errors. Small block sizes force lines
 * across block ends, so the results must not depend on where a read or write happens to stop. The
 * reader and the writer report failures as a step with an errno, the pair from which the message
 * tests work.
 */
#include "line_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A file in memory holding `bytes`, positioned at its start.
int MemoryFile(const std::string& bytes) {
  // The caller owns the descriptor and closes it. The seek back matters because writing leaves the
  // offset at the end, where a reader would find nothing.
  const int fd = memfd_create("line_io_test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

// Can be called between writes: reading through to the end leaves the shared offset there, so the
// writer's next block is appended and overwrites nothing.
std::string ReadBack(int fd) {
  std::string out;
  char buffer[4096];
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

// Copies each line out, since a string_view owns no bytes, and asks once more after the end to see
// that the reader does not start again.
std::vector<std::string> ReadAllLines(const std::string& bytes, size_t block_size) {
  const int fd = MemoryFile(bytes);
  LineReader reader(fd, block_size);
  std::vector<std::string> lines;
  std::string_view line;
  LineReader::Result r;
  while ((r = reader.ReadLine(line)) == LineReader::Result::Line) lines.emplace_back(line);
  EXPECT_EQ(r, LineReader::Result::End);
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::End) << "the end must stay the end";
  close(fd);
  return lines;
}

TEST(LineReader, CutsLinesByTheRulesWhateverTheBlockSize) {
  using Lines = std::vector<std::string>;
  // Longer than the largest block below, 262,144 bytes, so this line crosses a block end at every
  // size.
  const std::string long_line(300'000, 'x');
  // LF ends a line, CR is dropped wherever it stands, and 0x1A ends the input. A dropped CR still
  // counts as having begun a line: "a\n\r" gives "a" and an empty line, while "a\n" followed by
  // 0x1A gives just "a".
  struct Case {
    const char* name;
    std::string input;
    Lines want;
  } cases[] = {
      {"empty input", "", {}},
      {"LF ends", "a\nb\n", {"a", "b"}},
      {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
      {"no final line end", "a\nb", {"a", "b"}},
      {"empty lines kept", "\n\na\n\n", {"", "", "a", ""}},
      {"lone CR inside a line is dropped", "a\rb\nc\r\r\n", {"ab", "c"}},
      {"lone CR at the end is one empty line", "a\n\r", {"a", ""}},
      {"only CRs", "\r\r\r", {""}},
      {"CR-only line ends make one line", "a\rb\rc\r", {"abc"}},
      {"0x1A at a line start ends the input",
       "a\n\x1a"
       "b\nc\n",
       {"a"}},
      {"0x1A in a line ends it",
       "a\nbc\x1a"
       "d\ne\n",
       {"a", "bc"}},
      {"0x1A after a CR gives an empty line", "a\n\r\x1a", {"a", ""}},
      {"0x1A first",
       "\x1a"
       "abc",
       {}},
      {"NUL and high bytes pass", "\0\x80\xff\n"s, {"\0\x80\xff"s}},
      {"255 and 300 bytes",
       std::string(255, 'a') + "\n" + std::string(300, 'b') + "\r\n",
       {std::string(255, 'a'), std::string(300, 'b')}},
      {"a long line between short ones", "s\n" + long_line + "\r\nt", {"s", long_line, "t"}},
  };
  // Blocks of 1 to 5 bytes put block ends inside CR LF pairs and next to 0x1A, where state has to
  // carry over from one read to the next.
  for (size_t block : {1, 2, 3, 5, 64, 4096, 256 * 1024}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      EXPECT_EQ(ReadAllLines(c.input, block), c.want);
    }
  }
}

TEST(LineReader, ReportsAReadErrorInsteadOfTakingItForTheEnd) {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(fd, 0);
  LineReader reader(fd);
  std::string_view line;
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::Failed);
  EXPECT_EQ(reader.status().step, Step::ReadInput);
  EXPECT_EQ(reader.status().error, EISDIR);
  close(fd);
}

TEST(LineReader, EditsTheLineLastReadWhereverItLies) {
  const std::string huge(3 << 20, 'h');  // longer than the first mapping: it has to grow
  // A Splice replaces the bytes from its first offset up to, not including, its second; equal
  // offsets insert. Offsets count in the line as handed out, after CRs are dropped: "a\rb\"old\""
  // is read as ab"old", so 3 to 6 is old. The second splice applies to the line as the first one
  // left it.
  struct Case {
    const char* name;
    std::string input;
    size_t block;
    Splice first, second;
    std::string want;
  } cases[] = {
      {"a line in the block, longer text",
       "ab\"old\"cd\n",
       64,
       {3, 6, "longer"},
       {0, 1, "A"},
       "Ab\"longer\"cd"},
      {"a line in the block, shorter text",
       "ab\"old\"cd\n",
       64,
       {3, 6, ""},
       {0, 0, ""},
       "ab\"\"cd"},
      {"a line gathered across blocks",
       "ab\"old\"cd\n",
       2,
       {3, 6, "new"},
       {7, 9, "xyz"},
       "ab\"new\"xyz"},
      {"a line with a lone CR", "a\rb\"old\"\n", 64, {3, 6, "new"}, {0, 0, "<"}, "<ab\"new\""},
      {"a huge line grows in place",
       huge + "\n",
       4096,
       {1, 2, huge},
       {0, 0, "x"},
       "x" + huge.substr(0, 1) + huge + huge.substr(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = MemoryFile(c.input);
    LineReader reader(fd, c.block);
    std::string_view line;
    ASSERT_EQ(reader.ReadLine(line), LineReader::Result::Line);
    ASSERT_TRUE(reader.EditLine(c.first, line));
    ASSERT_TRUE(reader.EditLine(c.second, line));
    EXPECT_EQ(line, c.want);
    // An edit, even one that makes the line longer, must not disturb the reader's place in the
    // input.
    EXPECT_EQ(reader.ReadLine(line), LineReader::Result::End);
    close(fd);
  }
}

TEST(LineWriter, EndsEveryLineWithCrLfAndWritesWholeBlocks) {
  const int fd = MemoryFile("");
  LineWriter writer(fd, 4, false, Step::WriteOutput);
  ASSERT_TRUE(writer.WriteLine("ab").ok());  // exactly one block: written at once
  EXPECT_EQ(ReadBack(fd), "ab\r\n");
  ASSERT_TRUE(writer.WriteLine("").ok());
  ASSERT_TRUE(writer.WriteLine("0123456789").ok());
  EXPECT_EQ(ReadBack(fd), "ab\r\n\r\n0123456789") << "whole blocks only, the rest waits";
  // After the first block, 2 + 12 bytes came in and 12 went out, leaving CR LF waiting. These 3
  // bytes make 5, so one block of 4 is written and the last LF stays until Flush.
  ASSERT_TRUE(writer.WriteText("x\r\n").ok());
  EXPECT_EQ(ReadBack(fd), "ab\r\n\r\n0123456789\r\nx\r");
  ASSERT_TRUE(writer.Flush().ok());
  EXPECT_EQ(ReadBack(fd), "ab\r\n\r\n0123456789\r\nx\r\n");
  close(fd);
}

TEST(LineWriter, OnATerminalEachCompleteLineGoesOutAtOnce) {
  const int fd = MemoryFile("");
  // The block of 128 is far larger than the text written here, so a full buffer cannot be what
  // sends the bytes out; the terminal flag is.
  LineWriter console(fd, 128, true, Step::ConsoleWrite);
  // The unfinished "thr" is held back until the next call completes its line.
  ASSERT_TRUE(console.WriteText("one\r\ntwo\r\nthr").ok());
  EXPECT_EQ(ReadBack(fd), "one\r\ntwo\r\n");
  ASSERT_TRUE(console.WriteLine("ee").ok());
  EXPECT_EQ(ReadBack(fd), "one\r\ntwo\r\nthree\r\n");
  close(fd);
}

TEST(LineWriter, AFailedWriteFailsEveryLaterCall) {
  // On Linux each write to /dev/full fails with ENOSPC, as on a full disk.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LineWriter writer(fd, 8, false, Step::WriteOutput);
  EXPECT_TRUE(writer.WriteLine("ab").ok()) << "still in the buffer";
  // The 4 bytes held and these 6 make 10, which passes the block of 8 and causes the first real
  // write.
  const Status failed = writer.WriteLine("cdef");
  EXPECT_EQ(failed.step, Step::WriteOutput);
  EXPECT_EQ(failed.error, ENOSPC);
  EXPECT_EQ(writer.Flush().error, ENOSPC);
  // These 3 bytes would fit in a block, but success here would hide that earlier output was lost.
  EXPECT_EQ(writer.WriteLine("x").error, ENOSPC);
  close(fd);
}

TEST(FailureReport, NamesTheStepAndTheMessage) {
  // The step counts as much as the errno: ENOENT means "File not found" for the input, "Invalid
  // filename" for a new output and plain "I/O error 2" for the replacement. The last two cases
  // take their number from the step, as 0 gives 32 and EBADF, which is 9 on Linux, gives 105.
  struct Case {
    Status failure;
    std::string message;
  } cases[] = {
      {{Step::OpenInput, ENOENT}, "File not found"},
      {{Step::CreateOutput, ENOENT}, "Invalid filename"},
      {{Step::CreateOutput, ENOTDIR}, "Invalid filename"},
      {{Step::OpenInput, ENOTDIR}, "I/O error 20"},
      {{Step::ReplaceInput, ENOENT}, "I/O error 2"},
      {{Step::OpenInput, EMFILE}, "Too many open files"},
      {{Step::CreateOutput, ENFILE}, "Too many open files"},
      {{Step::OpenInput, EACCES}, "File access denied"},
      {{Step::CreateOutput, EPERM}, "File access denied"},
      {{Step::CreateOutput, EISDIR}, "File access denied"},
      {{Step::CreateOutput, EROFS}, "File access denied"},
      {{Step::CreateOutput, ETXTBSY}, "File access denied"},
      {{Step::ReadInput, EIO}, "I/O error 5"},  // not "File access denied": errno 5 is EIO
      {{Step::WriteOutput, ENOSPC}, "I/O error 28"},
      {{Step::ConsoleWrite, EPIPE}, "I/O error 32"},
      {{Step::OutputIsInput, 0}, "I/O error 32"},
      {{Step::ConsoleCheck, EBADF}, "I/O error 105"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FailureMessage(c.failure), c.message);
  }
  // Compared byte for byte: the message gains a full stop, and CR LF ends each line, the empty
  // last one included.
  EXPECT_EQ(FailureReport({Step::CreateOutput, ENOENT}, "tunemender"),
            "Exception IOError in module tunemender at 00000030.\r\nInvalid filename.\r\n\r\n");
}

TEST(TemporaryPath, ReplacesTheExtensionOfTheFileNameOnly) {
  // The last dot after the last slash starts the extension; without one, the new extension is
  // appended. Different paths can share a result, as "guide" and "guide.xml" do, and a path
  // already ending in ".~tm" comes back unchanged.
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
