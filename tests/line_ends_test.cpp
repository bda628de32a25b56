#include "line_ends.hpp"

#include <gtest/gtest.h>

#include <string>

#include "memory_stream.hpp"

namespace {

// The line rules on a stream give what the line reader and writer give line by line.
TEST(LineEndSource, WritesTheTextAsTheLineRulesDo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb\n", "ab\r\n"},
      {"a\n\r", "a\r\n\r\n"},  // a lone CR after the last LF is one empty line
      {"\n\n", "\r\n\r\n"},
      {"a\nb\x1a"
       "c\nd\n",
       "a\r\nb\r\n"},
      {"\x1a"
       "a\n",
       ""},
      {"a\n\x1a", "a\r\n"},
      {std::string("a\0b\n", 4), std::string("a\0b\r\n", 5)},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {1, 2, 3, 1000}) {
      for (size_t block : {1, 64, 4096}) {
        for (size_t capacity : {2, 3, 5, 4096}) {
          SCOPED_TRACE(testing::PrintToString(c.in) + " chunk " + std::to_string(chunk) +
                       " block " + std::to_string(block) + " capacity " + std::to_string(capacity));
          StringSource source(c.in, chunk);
          LineEndSource lines(source, block);
          std::string out;
          ASSERT_TRUE(ReadAll(lines, out, capacity).ok());
          EXPECT_EQ(out, c.want);
        }
      }
    }
  }
}

TEST(LineEndSource, AReadErrorIsPassedOn) {
  StringSource source(std::string(10'000, 'a'), 100);
  source.FailFrom(5000);
  LineEndSource lines(source, 256);
  std::string out;
  EXPECT_EQ(ReadAll(lines, out).step, Step::ReadInput);
}

}  // namespace
