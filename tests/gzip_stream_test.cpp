/*
 * Checks the gzip sink and source over in-memory files. Text goes through GzipSink into a
 * StringSink, and the compressed bytes are read back either by plain zlib, which judges the sink
 * on its own, or through a StringSource and GzipSource, which adds the reader. The failure tests
 * then tell apart a file that fails underneath from data that is damaged.
 */
#include "gzip_stream.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "memory_stream.hpp"

namespace {

// Finish has to come before bytes() is taken: the end of the deflate data and the trailer are not
// complete until then.
std::string Gzip(const std::string& text) {
  StringSink file;
  GzipSink sink(file);
  EXPECT_TRUE(sink.Write(text).ok());
  EXPECT_TRUE(sink.Finish().ok());
  return file.bytes();
}

// The first gzip member of `bytes`, inflated by zlib alone, and how many bytes follow it.
std::string InflateOneMember(const std::string& bytes, size_t& left_over) {
  z_stream z{};
  // 15 is the largest window and the added 16 makes zlib accept a gzip wrapper only, so raw
  // deflate or zlib-wrapped output fails here.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  std::string text;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  // The buffer is reused each round, so a long text takes several. A member cut short ends the
  // loop as well, with Z_BUF_ERROR once no input is left, and fails the check below.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    text.append(out, 0, out.size() - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  left_over = z.avail_in;
  inflateEnd(&z);
  return text;
}

Status Inflate(const std::string& compressed, std::string& text, size_t chunk = 4096,
               size_t capacity = 4096) {
  StringSource file(compressed, chunk);
  GzipSource source(file);
  return ReadAll(source, text, capacity);
}

TEST(GzipSink, WritesOneMemberThatZlibReadsBack) {
  for (size_t size : {0, 1, 1000, 3 << 20}) {
    SCOPED_TRACE(size);
    const std::string text = GuideText(size);
    StringSink file;
    // With an empty text the loop below makes no Write at all, and Finish alone must still produce
    // a valid empty member.
    GzipSink sink(file);
    // Written in pieces of odd sizes, as the line writer's blocks come.
    for (size_t at = 0; at < text.size(); at += 100'003) {
      ASSERT_TRUE(sink.Write(std::string_view(text).substr(at, 100'003)).ok());
    }
    ASSERT_TRUE(sink.Finish().ok());
    EXPECT_EQ(file.finishes(), 1);
    // Starts at 1 so that the zero checked below must have been set by the call.
    size_t left_over = 1;
    EXPECT_EQ(InflateOneMember(file.bytes(), left_over), text);
    EXPECT_EQ(left_over, 0u) << "one member and nothing after it";
  }
}

TEST(GzipSink, AFailedWriteIsReportedAndEveryLaterCallFails) {
  StringSink file;
  file.FailFromWrite(1);
  GzipSink sink(file);
  std::mt19937 random(7);
  std::string noise(2 << 20, '\0');  // does not compress: the first buffer fills at once
  for (char& c : noise) c = static_cast<char>(random());
  const Status failed = sink.Write(noise);
  EXPECT_EQ(failed.step, Step::WriteOutput);
  EXPECT_EQ(failed.error, ENOSPC);
  // Few enough bytes to wait in a buffer, so the error must come from the remembered failure. The
  // file below is never finished either.
  EXPECT_EQ(sink.Write("more").step, Step::WriteOutput);
  EXPECT_EQ(sink.Finish().step, Step::WriteOutput);
  EXPECT_EQ(file.finishes(), 0);
}

TEST(GzipSource, ReadsEveryMemberInOrderAtAnyChunkSize) {
  const std::string a = GuideText(300'000), b = GuideText(1234);
  // A member that inflates to nothing must not be taken for the end: in the last case the reader
  // has to go on to the third member.
  struct Case {
    const char* name;
    std::string compressed, want;
  } cases[] = {
      {"one member", Gzip(a), a},
      {"two members", Gzip(a) + Gzip(b), a + b},
      {"an empty member", Gzip(""), ""},
      {"an empty member between two", Gzip(b) + Gzip("") + Gzip(a), b + a},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {1, 7, 4096, 1 << 20}) {
      for (size_t capacity : {1, 3, 256 * 1024}) {
        if (chunk == 1 && capacity == 1 && c.want.size() > 10'000) continue;  // slow, adds nothing
        SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk) + ", reads of " +
                     std::to_string(capacity));
        std::string text;
        ASSERT_TRUE(Inflate(c.compressed, text, chunk, capacity).ok());
        EXPECT_EQ(text, c.want);
      }
    }
  }
}

TEST(GzipSource, DamagedDataIsAFailureNeverTheEnd) {
  const std::string good = Gzip(GuideText(200'000));
  auto flipped = [&](size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  // A gzip trailer is 8 bytes, the CRC and then the length, 4 each. Size - 6 therefore falls in
  // the CRC and size - 2 in the length, while cutting 3 bytes leaves the length incomplete.
  struct Case {
    const char* name;
    std::string compressed;
  } cases[] = {
      {"only the magic", good.substr(0, 2)},
      {"truncated after the header", good.substr(0, 10)},
      {"truncated in the middle", good.substr(0, good.size() / 2)},
      {"truncated in the trailer", good.substr(0, good.size() - 3)},
      {"a flipped byte in the data", flipped(good.size() / 2)},
      {"a bad CRC", flipped(good.size() - 6)},
      {"a bad length", flipped(good.size() - 2)},
      {"garbage after a member", good + "<tv>"},
      {"zeros after a member", good + std::string(8, '\0')},
      {"half a member after a member", good + good.substr(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    const Status s = Inflate(c.compressed, text);
    EXPECT_EQ(s.step, Step::Decompress);
    // Zero because no system call failed; the fault lies in the data.
    EXPECT_EQ(s.error, 0);
  }
}

TEST(GzipSource, AReadErrorOfTheFileIsPassedOn) {
  StringSource file(Gzip(GuideText(100'000)), 1000);
  file.FailFrom(5000);
  GzipSource source(file);
  std::string text;
  // The file's own step and errno come through unchanged, not turned into Decompress.
  const Status s = ReadAll(source, text);
  EXPECT_EQ(s.step, Step::ReadInput);
  EXPECT_EQ(s.error, EIO);
}

}  // namespace
