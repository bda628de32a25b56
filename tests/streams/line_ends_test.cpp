#include "streams/line_ends.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_stream.hpp"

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

// The line rules one byte at a time, as the definition reads.
std::string ByTheRules(const std::string& in) {
  std::string out;
  bool open = false;
  for (const char c : in) {
    if (c == '\x1a') break;
    if (c == '\n') {
      out += "\r\n";
      open = false;
    } else if (c == '\r') {
      open = true;
    } else {
      out += c;
      open = true;
    }
  }
  if (open) out += "\r\n";
  return out;
}

// Long texts against the rules applied a byte at a time: lines of every length from empty to
// longer than a copy step, CR LF and lone CRs among LF lines, a 0x1A late in the text and a last
// line without an end, at block and read sizes that cut lines and steps anywhere.
TEST(LineEndSource, LongTextsComeOutAsTheRulesSayAtAnyBlockAndReadSize) {
  std::string lf, mixed;
  for (size_t i = 0; i < 400; ++i) {
    const std::string line(i * 7 % 150, static_cast<char>('a' + i % 26));
    lf += line + "\n";
    mixed += line + (i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "\r" : "\n");
  }
  const std::string late_stop = lf.substr(0, lf.size() / 2) + "\x1a" + lf;
  const std::string unended = lf + std::string(200, 'z');
  const std::string* const texts[] = {&lf, &mixed, &late_stop, &unended};
  for (const std::string* text : texts) {
    const std::string want = ByTheRules(*text);
    for (size_t block : {64, 200, 4096, 65536}) {
      for (size_t capacity : {2, 191, 192, 1000, 1 << 16}) {
        SCOPED_TRACE("text of " + std::to_string(text->size()) + " block " + std::to_string(block) +
                     " capacity " + std::to_string(capacity));
        StringSource source(*text, 777);
        LineEndSource lines(source, block);
        std::string out;
        ASSERT_TRUE(ReadAll(lines, out, capacity).ok());
        EXPECT_TRUE(out == want);
      }
    }
    // Blocks lent, smaller and larger than the stream's own.
    for (size_t lent : {1, 777, 100'000}) {
      SCOPED_TRACE("text of " + std::to_string(text->size()) + " lent in blocks of " +
                   std::to_string(lent));
      LendingSource source(*text, lent);
      LineEndSource lines(source, 4096);
      std::string out;
      ASSERT_TRUE(ReadAll(lines, out, 1000).ok());
      EXPECT_TRUE(out == want);
    }
  }
}

// A block used up by its last line, the block before it longer: nothing of the earlier block's
// line stops past the end may be taken for this one's.
TEST(LineEndSource, ABlockEndingOnALineEndAfterALongerOneEndsThere) {
  const std::string line = std::string(15, 'a') + "\n";  // 16 bytes: blocks end on line ends
  for (size_t last : {16, 64, 128, 192}) {
    SCOPED_TRACE(last);
    std::string text;
    while (text.size() < 256 + last) text += line;
    for (const bool lend : {false, true}) {
      StringSource read(text, 256);
      LendingSource lending(text, 256);
      LineEndSource lines(lend ? static_cast<ByteSource&>(lending) : read, 256);
      std::string out;
      ASSERT_TRUE(ReadAll(lines, out, 1 << 16).ok());
      EXPECT_TRUE(out == ByTheRules(text)) << (lend ? "lent" : "read");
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
