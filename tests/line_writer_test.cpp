/*
 * Drives a LineWriter over a FileSink on a real descriptor and compares what reached the
 * descriptor with what should still be buffered. The block size sets when output happens: bytes
 * leave in whole multiples of it, or, in terminal mode, up to the last line end. Flush sends the
 * rest.
 */
#include "line_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_stream.hpp"

namespace {

// A file in memory, empty.
int MemoryFile() {
  const int fd = memfd_create("line_writer_test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

std::string ReadBack(int fd) {
  std::string out;
  char buffer[4096];
  // Sink and reader share one file offset; reading to the end puts it back where the next write
  // must append.
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

TEST(LineWriter, EndsEveryLineWithCrLfAndWritesWholeBlocks) {
  const int fd = MemoryFile();
  FileSink sink(fd);
  LineWriter writer(sink, 4, false);
  ASSERT_TRUE(writer.WriteLine("ab").ok());  // exactly one block: written at once
  EXPECT_EQ(ReadBack(fd), "ab\r\n");
  ASSERT_TRUE(writer.WriteLine("").ok());
  ASSERT_TRUE(writer.WriteLine("0123456789").ok());
  // Two bytes waited and twelve came; of these fourteen, three blocks of four leave and the last
  // CR LF stays.
  EXPECT_EQ(ReadBack(fd), "ab\r\n\r\n0123456789") << "whole blocks only, the rest waits";
  ASSERT_TRUE(writer.WriteText("x\r\n").ok());
  EXPECT_EQ(ReadBack(fd), "ab\r\n\r\n0123456789\r\nx\r");
  ASSERT_TRUE(writer.Flush().ok());
  EXPECT_EQ(ReadBack(fd), "ab\r\n\r\n0123456789\r\nx\r\n");
  close(fd);
}

TEST(LineWriter, OnATerminalEachCompleteLineGoesOutAtOnce) {
  const int fd = MemoryFile();
  FileSink sink(fd, Step::ConsoleWrite);
  LineWriter console(sink, 128, true);
  ASSERT_TRUE(console.WriteText("one\r\ntwo\r\nthr").ok());
  EXPECT_EQ(ReadBack(fd), "one\r\ntwo\r\n");
  ASSERT_TRUE(console.WriteLine("ee").ok());
  EXPECT_EQ(ReadBack(fd), "one\r\ntwo\r\nthree\r\n");
  close(fd);
}

TEST(LineWriter, AFailedWriteFailsEveryLaterCall) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FileSink sink(fd);
  LineWriter writer(sink, 8, false);
  EXPECT_TRUE(writer.WriteLine("ab").ok()) << "still in the buffer";
  // Four buffered bytes plus six pass the block size of 8, so this call is the first to write.
  const Status failed = writer.WriteLine("cdef");
  EXPECT_EQ(failed.step, Step::WriteOutput);
  EXPECT_EQ(failed.error, ENOSPC);
  EXPECT_EQ(writer.Flush().error, ENOSPC);
  EXPECT_EQ(writer.WriteLine("x").error, ENOSPC);
  close(fd);
}

}  // namespace
