/*
 * Drives LineReader over in-memory sources and checks the lines it cuts, the errors it reports,
 * its search of the unread bytes and its editing of the last line read. Most inputs run at several
 * block sizes, some with the source lending its own blocks, because the results must not depend on
 * where a block happens to end. A plain ReadLine loop is the common path; FindUnread and EditLine
 * are called between reads and must leave the lines that follow intact.
 */
#include "streams/line_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/memory_stream.hpp"

namespace {

using namespace std::string_literals;

// The lines of `bytes`, read by a reader of `block_size` bytes, or lent to one in blocks of
// `lent` bytes when that is not 0.
std::vector<std::string> ReadAllLines(const std::string& bytes, size_t block_size,
                                      size_t lent = 0) {
  // Both sources are built on each call, but the reader is bound to just one of them.
  StringSource read(bytes);
  LendingSource lending(bytes, lent);
  // The cast lets both arms of the conditional meet in ByteSource&, so the reader gets the chosen
  // object itself and not a copy.
  LineReader reader(lent != 0 ? static_cast<ByteSource&>(lending) : read, block_size);
  // Owned strings, since the views that ReadLine hands out must not be relied on once the reader
  // is gone.
  std::vector<std::string> lines;
  std::string_view line;
  LineReader::Result r;
  while ((r = reader.ReadLine(line)) == LineReader::Result::Line) lines.emplace_back(line);
  // The loop also stops on Failed, so this tells a true end from a read error.
  EXPECT_EQ(r, LineReader::Result::End);
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::End) << "the end must stay the end";
  return lines;
}

TEST(LineReader, CutsLinesByTheRulesWhateverTheBlockSize) {
  using Lines = std::vector<std::string>;
  // Longer than the largest block below, 256 * 1024 = 262,144 bytes, so this line has to be
  // gathered from several blocks at every size.
  const std::string long_line(300'000, 'x');
  // A CR is dropped but still opens a line: "\r\r\r" gives one empty line, and 0x1A after a CR
  // ends an empty line, where 0x1A at a line start gives none.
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
  // Blocks of 1 to 3 bytes split CR from LF and put 0x1A at the start of a block; the largest
  // holds every short input whole.
  for (size_t block : {1, 2, 3, 5, 64, 4096, 256 * 1024}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      EXPECT_EQ(ReadAllLines(c.input, block), c.want);
    }
  }
  // Lent blocks, smaller and larger than the reader's own.
  for (size_t lent : {1, 3, 64, 100, 70000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", lent in blocks of " + std::to_string(lent));
      EXPECT_EQ(ReadAllLines(c.input, 64, lent), c.want);
    }
  }
}

TEST(LineReader, ReportsAReadErrorInsteadOfTakingItForTheEnd) {
  StringSource source("first line\nsecond line\n", 4);
  // "first line\n" is 11 bytes, so the third read of 4 brings its end and the "s" of the next
  // line. The read at byte 12 then fails, and that lone "s" must not come out as a line.
  source.FailFrom(12);
  LineReader reader(source, 4);
  std::string_view line;
  ASSERT_EQ(reader.ReadLine(line), LineReader::Result::Line);
  EXPECT_EQ(line, "first line");
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::Failed);
  EXPECT_EQ(reader.status().step, Step::ReadInput);
  EXPECT_EQ(reader.status().error, EIO);
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::Failed) << "a failure stays a failure";
}

// The bytes [begin, end) of a line give way to `text`.
// What the marks answer must be what a search of the unread bytes answers, in every block, for
// the needle marked and for another one, marked before the first read or after some lines.
TEST(LineReader, FindUnreadAnswersAsASearchOfTheUnreadBytes) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += i % 7 == 0 ? "  <programme channel=\"ch0007.epg.example\">\n"
                       : "  <title>ch0007</title>\r\n";
    if (i % 50 == 0) text += "ch0007.epg.example";  // a needle that goes on into the next line
    if (i % 9 == 0) text += "<desc>cccccccccccccccccceeeeeeeeeeeeeeeeeee</desc>\n";  // near misses
  }
  // Blocks of the reader's own, and lent ones (larger than its own, too).
  for (const auto& [block, lent] : {std::pair<size_t, size_t>{1, 0},
                                    {17, 0},
                                    {64, 0},
                                    {100, 0},
                                    {4096, 0},
                                    {64, 100},
                                    {64, 5000}}) {
    for (size_t marked_after : {0, 3}) {
      SCOPED_TRACE("block " + std::to_string(block) + ", lent " + std::to_string(lent) +
                   ", marked after " + std::to_string(marked_after) + " lines");
      StringSource read(text);
      LendingSource lending(text, lent);
      LineReader reader(lent != 0 ? static_cast<ByteSource&>(lending) : read, block);
      std::string_view line;
      size_t lines = 0;
      if (marked_after == 0) reader.MarkNeedle("ch0007.epg.example");
      while (reader.ReadLine(line) == LineReader::Result::Line) {
        if (++lines == marked_after) reader.MarkNeedle("ch0007.epg.example");
        for (const std::string_view needle : {"ch0007.epg.example", "<title>", "e\"", "7."}) {
          // The plain Find over Unread() is the yardstick, asked again after each line because the
          // unread bytes shrink or change with every read. Needles that were never marked must get
          // right answers too.
          ASSERT_EQ(reader.FindUnread(needle), Find(reader.Unread(), needle))
              << needle << " after line " << lines;
        }
      }
      // 400 lines from the main pattern and 45 from every ninth step; the needles added without a
      // line end join the next line and add none. The count also shows that the loop did not stop
      // early on a failure.
      EXPECT_EQ(lines, 445u);
    }
  }
}

struct Edit {
  // Offsets into the line as it stands when the edit is made; equal ones insert without removing
  // anything.
  size_t begin, end;
  std::string_view text;
};

TEST(LineReader, EditsTheLineLastReadWhereverItLies) {
  // Replacing one byte of it with the whole text again, then inserting "x", brings the line to
  // 6,291,456 bytes. It is declared before the cases because an Edit only views its text.
  const std::string huge(3 << 20, 'h');  // longer than the first mapping: it has to grow
  struct Case {
    const char* name;
    std::string input;
    size_t block;
    Edit first, second;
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
    StringSource source(c.input);
    LineReader reader(source, c.block);
    std::string_view line;
    ASSERT_EQ(reader.ReadLine(line), LineReader::Result::Line);
    ASSERT_TRUE(reader.EditLine(c.first.begin, c.first.end, c.first.text, line));
    // The second edit counts in the line the first one left: after "old" became "new", bytes 7 to
    // 9 are "cd" and give way to "xyz". Offsets also skip dropped CRs, so "old" still begins at 3
    // in the lone CR case.
    ASSERT_TRUE(reader.EditLine(c.second.begin, c.second.end, c.second.text, line));
    EXPECT_EQ(line, c.want);
    // Each input holds a single line, so the edits must not have moved the reading position or
    // left bytes to be read as another line.
    EXPECT_EQ(reader.ReadLine(line), LineReader::Result::End);
  }
}

}  // namespace
