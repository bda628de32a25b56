/*
 * Checks how a stream's format is told from its leading bytes and from its file name, and that
 * looking at those bytes takes none away from the reader. The two format tests run tables of
 * inputs through functions that need no file. The other tests put a PeekedSource over an in-memory
 * StringSource: Peek runs first, peeked() then shows what it fetched, and later reads give the
 * same bytes again before going on.
 */
#include "codecs/codec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_stream.hpp"

namespace {

using namespace std::string_literals;

TEST(DetectFormat, TellsEachFormatByItsFirstBytes) {
  struct Case {
    // Built from an `s` literal, the string keeps its zero bytes. From a plain literal it would
    // end at the first zero, and the xz row would lose the sixth byte of its magic.
    std::string bytes;
    StreamFormat want;
  } cases[] = {
      {"", StreamFormat::Plain},
      {"<?xml", StreamFormat::Plain},
      {"\x1f\x8b\x08\x00"s, StreamFormat::Gzip},
      {"\x1f"s, StreamFormat::Plain},  // a file of one byte
      {"\xfd"
       "7zXZ\0"s,
       StreamFormat::Xz},
      {"\xfd"
       "7zXZ"s,
       StreamFormat::Plain},  // the magic is six bytes
      {"\x28\xb5\x2f\xfd"s, StreamFormat::Zstd},
      {"BZh9", StreamFormat::Bzip2},
      {"BZh1", StreamFormat::Bzip2},
      {"BZh0", StreamFormat::Plain},
      {"BZhx", StreamFormat::Plain},
      {"BZh", StreamFormat::Plain},
      {"PK\x03\x04"s, StreamFormat::Zip},
      {"PK\x05\x06"s, StreamFormat::Zip},  // an empty archive: its end record alone
      {"7z\xbc\xaf\x27\x1c"s, StreamFormat::SevenZip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(DetectFormat(c.bytes), c.want);
  }
}

TEST(FormatOfName, AsksForGzipOrXzByTheLastExtensionInAnyCase) {
  struct Case {
    const char* path;
    StreamFormat want;
  } cases[] = {
      {"guide.xml.gz", StreamFormat::Gzip},  {"GUIDE.XML.GZ", StreamFormat::Gzip},
      {"guide.Gz", StreamFormat::Gzip},      {"guide.xml.xz", StreamFormat::Xz},
      {"a/b.XZ", StreamFormat::Xz},          {"guide.xml", StreamFormat::Plain},
      {"guide.gz.xml", StreamFormat::Plain}, {"guide.tgz", StreamFormat::Plain},
      {"gz", StreamFormat::Plain},           {"", StreamFormat::Plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FormatOfName(c.path), c.want);
  }
}

TEST(PeekedSource, HandsOutThePeekedBytesAgainBeforeTheRest) {
  for (const std::string& bytes : {""s, "ab"s, "\x1f\x8b"s, "0123456789abcdef"s}) {
    // In chunks of 1 the file gives one byte at a time, so Peek has to gather "ab" over several
    // reads.
    for (size_t chunk : {1, 2, 5, 100}) {
      SCOPED_TRACE(bytes + " in chunks of " + std::to_string(chunk));
      StringSource file(bytes, chunk);
      PeekedSource peeked(file);
      ASSERT_TRUE(peeked.Peek().ok());
      EXPECT_EQ(peeked.peeked(), bytes.substr(0, kFormatMagicSize)) << "fewer only at the end";
      std::string out;
      ASSERT_TRUE(ReadAll(peeked, out, 3).ok());
      EXPECT_EQ(out, bytes);
    }
  }
}

TEST(PeekedSource, AReadErrorWhilePeekingIsReported) {
  StringSource file("<?xml version", 2);
  file.FailFrom(3);
  PeekedSource peeked(file);
  EXPECT_EQ(peeked.Peek().step, Step::ReadInput);
}

}  // namespace
