// The gzip writer with workers, over in-memory files: block boundaries, the dictionary carried
// from block to block, the CRC and length of the whole member, and failing writes; every result
// read back by zlib alone as one gzip member.

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "codecs/codec.hpp"
#include "support/memory_stream.hpp"

namespace {

// The text of `member` by zlib, which checks its CRC and length; false unless it is exactly
// one whole gzip member.
bool InflateOneMember(const std::string& member, std::string& text) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  z.avail_in = static_cast<uInt>(member.size());
  std::string out(1 << 16, '\0');
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    text.append(out.data(), out.size() - z.avail_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

std::string Deflated(const std::string& text, int workers, size_t block, size_t piece) {
  StringSink file;
  const auto sink = MakeParallelGzipSink(file, 6, workers, block);
  for (size_t at = 0; at < text.size(); at += piece) {
    EXPECT_TRUE(sink->Write(std::string_view(text).substr(at, piece)).ok());
  }
  EXPECT_TRUE(sink->End().ok());
  EXPECT_EQ(file.ends(), 1);
  return file.bytes();
}

TEST(ParallelGzip, ReadsBackAsOneMemberAtEveryBlockBoundary) {
  constexpr size_t kBlock = 1000;
  const struct {
    const char* name;
    size_t size;
  } cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"a block but one", kBlock - 1},
      {"exactly a block", kBlock},
      {"a block and one", kBlock + 1},
      {"many blocks", 57 * kBlock + 7},
  };
  for (const auto& c : cases) {
    const std::string text = Noise(c.size, 1);
    for (int workers : {2, 3, 8}) {
      for (size_t piece : {size_t{1}, size_t{333}, size_t{1} << 20}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers, pieces of " +
                     std::to_string(piece));
        if (piece == 1 && c.size > 10 * kBlock) continue;  // slow, and nothing new
        std::string back;
        ASSERT_TRUE(InflateOneMember(Deflated(text, workers, kBlock, piece), back));
        EXPECT_TRUE(back == text);
      }
    }
  }
}

TEST(ParallelGzip, EachBlockReachesBackIntoTheTextBeforeIt) {
  // A block of noise, then the same block again and again: with the text before each block as
  // its dictionary, every later block is a few matches.
  const std::string block = Noise(4096, 2);
  std::string text;
  for (int i = 0; i < 50; ++i) text += block;
  const std::string member = Deflated(text, 4, block.size(), 1 << 20);
  std::string back;
  ASSERT_TRUE(InflateOneMember(member, back));
  EXPECT_TRUE(back == text);
  EXPECT_LT(member.size(), 2 * block.size()) << "the dictionary was not used";
}

TEST(ParallelGzip, AFailedWriteIsReportedAndNothingMoreIsWritten) {
  const std::string text = Noise(200'000, 3);
  for (int nth : {1, 2, 5}) {
    SCOPED_TRACE(nth);
    StringSink file;
    file.FailFromWrite(nth);
    const auto sink = MakeParallelGzipSink(file, 6, 4, 1000);
    Status failed = sink->Write(text);
    if (failed.ok()) failed = sink->End();
    EXPECT_EQ(failed.step, Step::WriteOutput);
    EXPECT_EQ(failed.error, ENOSPC);
    EXPECT_EQ(sink->Write("more").step, Step::WriteOutput);
    EXPECT_EQ(sink->End().step, Step::WriteOutput);
    EXPECT_EQ(file.ends(), 0);
  }
}

TEST(ParallelGzip, ASinkLeftUnfinishedStopsItsWorkers) {
  // Destroyed with blocks in flight, as a run that fails elsewhere leaves it: no hang, no leak.
  StringSink file;
  {
    const auto sink = MakeParallelGzipSink(file, 6, 4, 1000);
    ASSERT_TRUE(sink->Write(Noise(100'000, 4)).ok());
  }
  EXPECT_EQ(file.ends(), 0);
}

}  // namespace
