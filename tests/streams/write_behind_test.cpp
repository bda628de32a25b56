// The sink that writes behind the pass, over in-memory files: order, failures reported by a
// later call, nothing written after a failure, and an early end.

#include "streams/write_behind.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_stream.hpp"

namespace {

// Writes `blocks` blocks of 1000 bytes, each handed over or written as a copy in turn; the
// status of the first call that failed, or of End.
Status WriteBlocks(ByteSink& sink, int blocks, std::string& written) {
  std::unique_ptr<char[]> buffer(new char[1032]);
  for (int b = 0; b < blocks; ++b) {
    const std::string text(1000, static_cast<char>('a' + b % 26));
    written += text;
    Status s;
    if (b % 2 == 0) {
      std::memcpy(buffer.get(), text.data(), text.size());
      s = sink.Hand(buffer, text.size(), 1032);
    } else {
      s = sink.Write(text);
    }
    if (!s.ok()) return s;
  }
  return sink.End();
}

TEST(WriteBehind, WritesEveryBlockInOrderAndEndsTheFileOnce) {
  StringSink file;
  const auto sink = MakeWriteBehindSink(file);
  std::string written;
  ASSERT_TRUE(WriteBlocks(*sink, 500, written).ok());
  EXPECT_TRUE(file.bytes() == written);
  EXPECT_EQ(file.ends(), 1);
}

TEST(WriteBehind, AFailedWriteIsReportedByALaterCallAndNothingFollowsIt) {
  for (int nth : {1, 2, 250}) {
    SCOPED_TRACE(nth);
    StringSink file;
    file.FailFromWrite(nth);
    const auto sink = MakeWriteBehindSink(file);
    std::string written;
    const Status failed = WriteBlocks(*sink, 500, written);
    EXPECT_EQ(failed.step, Step::WriteOutput);
    EXPECT_EQ(failed.error, ENOSPC);
    EXPECT_EQ(file.bytes().size(), static_cast<size_t>(nth - 1) * 1000);
    EXPECT_EQ(sink->Write("more").step, Step::WriteOutput);
    EXPECT_EQ(sink->End().step, Step::WriteOutput);
    EXPECT_EQ(file.ends(), 0);
  }
}

TEST(WriteBehind, ASinkLeftUnfinishedStopsItsThread) {
  StringSink file;
  {
    const auto sink = MakeWriteBehindSink(file);
    ASSERT_TRUE(sink->Write(std::string(100'000, 'x')).ok());
  }
  EXPECT_EQ(file.ends(), 0);
}

}  // namespace
