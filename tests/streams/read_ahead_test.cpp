// The source that reads ahead of the pass, over in-memory sources: the same bytes in order at
// every block and read size, a failure reported after every byte before it and by every call
// after, nothing read below after the end, and an early end.

#include "streams/read_ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/memory_stream.hpp"

namespace {

// Counts the reads that reach the source below.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(ByteSource& below) : below_(below) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    ++reads_;
    return below_.Read(buffer, capacity, got);
  }
  int reads() const { return reads_.load(); }

 private:
  ByteSource& below_;
  std::atomic<int> reads_{0};
};

TEST(ReadAhead, HandsOutTheSameBytesInOrderAtEveryBlockAndReadSize) {
  struct Case {
    size_t size, chunk, block, capacity;
  };
  const Case cases[] = {
      {0, SIZE_MAX, 4096, 4096},        {1, SIZE_MAX, 4096, 4096}, {100000, 7, 64, 1000},
      {100000, SIZE_MAX, 1, 3},         {100000, 4096, 4096, 1},   {100000, 1000, 3000, 100000},
      {300000, SIZE_MAX, 65536, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in chunks of " + std::to_string(c.chunk) +
                 ", blocks of " + std::to_string(c.block) + ", reads of " +
                 std::to_string(c.capacity));
    const std::string text = GuideText(c.size);
    StringSource below(text, c.chunk);
    const auto source = MakeReadAheadSource(below, c.block);
    std::string read;
    ASSERT_TRUE(ReadAll(*source, read, c.capacity).ok());
    EXPECT_TRUE(read == text);
    // Lent, block by block.
    StringSource again(text, c.chunk);
    const auto lending = MakeReadAheadSource(again, c.block);
    ASSERT_TRUE(lending->Lends());
    std::string lent;
    ASSERT_TRUE(LendAll(*lending, lent).ok());
    EXPECT_TRUE(lent == text);
  }
}

TEST(ReadAhead, AFailureBelowComesAfterEveryByteBeforeItAndStays) {
  const std::string text = GuideText(50000);
  for (size_t fail_from : {size_t{0}, size_t{1}, size_t{4096}, size_t{49999}}) {
    SCOPED_TRACE(fail_from);
    // What a direct read of the same source hands out before the failure.
    StringSource direct(text, 1000);
    direct.FailFrom(fail_from);
    std::string before;
    ASSERT_EQ(ReadAll(direct, before).step, Step::ReadInput);

    for (const bool lend : {false, true}) {
      SCOPED_TRACE(lend ? "lent" : "read");
      StringSource below(text, 1000);
      below.FailFrom(fail_from);
      CountingSource counting(below);
      const auto source = MakeReadAheadSource(counting, 1000);
      std::string read;
      const Status failed = lend ? LendAll(*source, read) : ReadAll(*source, read, 300);
      EXPECT_EQ(failed.step, Step::ReadInput);
      EXPECT_EQ(failed.error, EIO);
      EXPECT_TRUE(read == before);
      const int reads = counting.reads();
      char byte = 0;
      char* bytes = &byte;
      size_t got = 1;
      EXPECT_EQ((lend ? source->Lend(bytes, got) : source->Read(&byte, 1, got)).step,
                Step::ReadInput);
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(counting.reads(), reads) << "nothing is read below after a failure";
    }
  }
}

TEST(ReadAhead, NothingIsReadBelowAfterTheEnd) {
  StringSource below(GuideText(10000), 4096);
  CountingSource counting(below);
  const auto source = MakeReadAheadSource(counting, 4096);
  std::string read;
  ASSERT_TRUE(ReadAll(*source, read).ok());
  const int reads = counting.reads();
  EXPECT_EQ(reads, 4);  // three blocks and the end
  char byte = 0;
  size_t got = 1;
  EXPECT_TRUE(source->Read(&byte, 1, got).ok());
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(counting.reads(), reads);
}

TEST(ReadAhead, ASourceLeftUnreadStopsItsThread) {
  // More blocks than it reads ahead: the thread waits for room, and must stop when told.
  StringSource below(GuideText(1 << 20), 1024);
  CountingSource counting(below);
  {
    const auto source = MakeReadAheadSource(counting, 1024);
    char bytes[10];
    size_t got = 0;
    ASSERT_TRUE(source->Read(bytes, sizeof bytes, got).ok());
    EXPECT_EQ(got, sizeof bytes);
  }
  EXPECT_LT(counting.reads(), 100) << "it reads only a few blocks ahead";
}

}  // namespace
