#include "streams/line_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/memory_stream.hpp"

namespace {

TEST(LineWriter, EndsEveryLineWithCrLfAndWritesWholeBlocks) {
  StringSink sink;
  LineWriter writer(sink, 4, false);
  ASSERT_TRUE(writer.WriteLine("ab").ok());  // exactly one block: written at once
  EXPECT_EQ(sink.bytes(), "ab\r\n");
  ASSERT_TRUE(writer.WriteLine("").ok());
  ASSERT_TRUE(writer.WriteLine("0123456789").ok());
  EXPECT_EQ(sink.bytes(), "ab\r\n\r\n0123456789") << "whole blocks only, the rest waits";
  ASSERT_TRUE(writer.WriteText("x\r\n").ok());
  EXPECT_EQ(sink.bytes(), "ab\r\n\r\n0123456789\r\nx\r");
  ASSERT_TRUE(writer.Flush().ok());
  EXPECT_EQ(sink.bytes(), "ab\r\n\r\n0123456789\r\nx\r\n");
}

// Text is copied by ways that differ with its length (a few bytes without a call, more by
// memcpy) and with the room left in the buffer: every length against buffers of several sizes.
TEST(LineWriter, TextOfEveryLengthGoesOutAsItWasAtAnyBufferSize) {
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += static_cast<char>('a' + i % 26);
  for (const size_t capacity : {size_t{1}, size_t{7}, size_t{16}, size_t{64}, size_t{4096}}) {
    SCOPED_TRACE(capacity);
    StringSink sink;
    LineWriter writer(sink, capacity, false);
    std::string want;
    for (size_t length = 0, at = 0; length <= 40; at += length, ++length) {
      const std::string_view piece = std::string_view(text).substr(at % 1000, length);
      ASSERT_TRUE(writer.WriteText(piece).ok());
      want += piece;
    }
    ASSERT_TRUE(writer.Flush().ok());
    EXPECT_EQ(sink.bytes(), want);
  }
}

TEST(LineWriter, OnATerminalEachCompleteLineGoesOutAtOnce) {
  StringSink sink;
  LineWriter console(sink, 128, true);
  ASSERT_TRUE(console.WriteText("one\r\ntwo\r\nthr").ok());
  EXPECT_EQ(sink.bytes(), "one\r\ntwo\r\n");
  ASSERT_TRUE(console.WriteLine("ee").ok());
  EXPECT_EQ(sink.bytes(), "one\r\ntwo\r\nthree\r\n");
}

TEST(LineWriter, AFailedWriteFailsEveryLaterCall) {
  StringSink sink;  // like /dev/full: every write fails with ENOSPC
  sink.FailFromWrite(1);
  LineWriter writer(sink, 8, false);
  EXPECT_TRUE(writer.WriteLine("ab").ok()) << "still in the buffer";
  const Status failed = writer.WriteLine("cdef");
  EXPECT_EQ(failed.step, Step::WriteOutput);
  EXPECT_EQ(failed.error, ENOSPC);
  EXPECT_EQ(writer.Flush().error, ENOSPC);
  EXPECT_EQ(writer.WriteLine("x").error, ENOSPC);
}

}  // namespace
