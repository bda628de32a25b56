#include "files/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/memory_stream.hpp"

namespace {

using Clock = Progress::Clock;
using std::chrono::milliseconds;

TEST(ProgressText, SaysWhatWasReadOfWhatAtWhatSpeedAndWhatIsLeft) {
  EXPECT_EQ(ProgressText(30'000'000, 150'000'000, 1.0),
            "Read 30.0 MB of 150.0 MB (20%), 30.0 MB/s, 4 s left");
  EXPECT_EQ(ProgressText(30'000'000, 0, 2.0), "Read 30.0 MB, 15.0 MB/s");
  EXPECT_EQ(ProgressText(200, 100, 1.0), "Read 0.0 MB of 0.0 MB (100%), 0.0 MB/s");
}

// Nothing in the first second, then at most five lines a second, each over the last, and the
// line cleared at the end.
TEST(Progress, DrawsAfterASecondOverItselfAndClearsAtTheEnd) {
  StringSink terminal;
  const Clock::time_point start{};
  {
    Progress progress(terminal, 100'000'000, start);
    ASSERT_TRUE(progress.Add(10'000'000, start + milliseconds(500)).ok());
    EXPECT_EQ(terminal.bytes(), "");
    ASSERT_TRUE(progress.Add(10'000'000, start + milliseconds(1000)).ok());
    EXPECT_EQ(terminal.bytes(), "\rRead 20.0 MB of 100.0 MB (20%), 20.0 MB/s, 4 s left");
    ASSERT_TRUE(progress.Add(1, start + milliseconds(1100)).ok());  // too soon: not drawn
    EXPECT_EQ(terminal.bytes().size(), 52u);
    ASSERT_TRUE(progress.Add(79'999'999, start + milliseconds(2000)).ok());
    // A shorter line covers the end of the longer one before it with blanks.
    EXPECT_TRUE(terminal.bytes().ends_with("\rRead 100.0 MB of 100.0 MB (100%), 50.0 MB/s" +
                                           std::string(8, ' ')));
  }
  const std::string blank = "\r" + std::string(43, ' ') + "\r";
  EXPECT_TRUE(terminal.bytes().ends_with(blank)) << "cleared when it goes";
}

TEST(Progress, ARunShorterThanASecondWritesNothing) {
  StringSink terminal;
  const Clock::time_point start{};
  {
    Progress progress(terminal, 0, start);
    ASSERT_TRUE(progress.Add(1 << 20, start + milliseconds(999)).ok());
    ASSERT_TRUE(progress.Clear().ok());
  }
  EXPECT_EQ(terminal.bytes(), "");
}

TEST(Progress, ATerminalThatCannotBeWrittenIsAFailure) {
  StringSink terminal;
  terminal.FailFromWrite(1);
  const Clock::time_point start{};
  Progress progress(terminal, 0, start);
  EXPECT_EQ(progress.Add(1, start + milliseconds(1500)).step, Step::WriteOutput);
}

}  // namespace

// Readers on several threads count at once: the counter ends at the furthest byte reached or the
// sum added, and the line is drawn by one thread at a time, each line whole.
TEST(Progress, ReadersOnSeveralThreadsCountAtOnceAndOneDrawsAtATime) {
  StringSink terminal;
  const Clock::time_point start{};
  {
    Progress progress(terminal, 64'000'000, start);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&, t] {
        for (int i = 1; i <= 1000; ++i) {
          const uint64_t position = static_cast<uint64_t>(i) * 16'000 * 4 - 16'000 * t;
          ASSERT_TRUE(progress.Reach(position, start + milliseconds(i * 5)).ok());
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    ASSERT_TRUE(progress.Reach(64'000'000, start + milliseconds(60'000)).ok());
    const std::string& drawn = terminal.bytes();
    EXPECT_TRUE(
        drawn.substr(drawn.rfind('\r')).starts_with("\rRead 64.0 MB of 64.0 MB (100%), 1.1 MB/s"))
        << "the last line, of the furthest byte reached";
  }
  // Every line drawn is a whole one.
  const std::string drawn = terminal.bytes();
  for (size_t at = drawn.find('\r'); at != std::string::npos;) {
    const size_t next = drawn.find('\r', at + 1);
    const std::string line = drawn.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) {
      EXPECT_TRUE(line.starts_with("Read ")) << line;
    }
    at = next;
  }
}
