/*
 * Compresses text with XzSink and reads it back with XzSource, both over memory streams that can
 * be told to fail. The sink's output is also decoded by liblzma directly, so a mistake shared by
 * both classes cannot hide. Failures are told apart by the step in the Status: writing the output,
 * reading the input or decompressing.
 */
#include "xz_stream.hpp"

#include <gtest/gtest.h>
#include <lzma.h>

#include <random>
#include <string>

#include "memory_stream.hpp"

namespace {

std::string Xz(const std::string& text) {
  StringSink file;
  XzSink sink(file, 1);  // a small preset keeps the tests quick; the format is the same
  EXPECT_TRUE(sink.Write(text).ok());
  // The bytes are a whole stream only after Finish, which writes the index and footer.
  EXPECT_TRUE(sink.Finish().ok());
  return file.bytes();
}

Status Decompress(const std::string& compressed, std::string& text, size_t chunk = 4096,
                  size_t capacity = 4096) {
  StringSource file(compressed, chunk);
  XzSource source(file);
  return ReadAll(source, text, capacity);
}

TEST(XzSink, WritesOneStreamWithACrc64Check) {
  // Size 0 never enters the write loop, so Finish alone must produce a valid stream. A text of 1
  // << 20 bytes takes 16 writes, the last one shorter.
  for (size_t size : {0, 1, 1000, 1 << 20}) {
    SCOPED_TRACE(size);
    const std::string text = GuideText(size);
    StringSink file;
    XzSink sink(file, 1);
    for (size_t at = 0; at < text.size(); at += 65'537) {
      ASSERT_TRUE(sink.Write(std::string_view(text).substr(at, 65'537)).ok());
    }
    ASSERT_TRUE(sink.Finish().ok());
    EXPECT_EQ(file.finishes(), 1);
    // liblzma alone reads it back as a single stream and finds the check it asks for.
    lzma_stream strm = LZMA_STREAM_INIT;
    // The flag makes the first lzma_code call stop at LZMA_GET_CHECK, where the check can be asked
    // for. Without LZMA_CONCATENATED the decoder ends after one stream, so bytes left in avail_in
    // would show a second.
    ASSERT_EQ(lzma_stream_decoder(&strm, UINT64_MAX, LZMA_TELL_ANY_CHECK), LZMA_OK);
    // The spare 16 bytes let surplus text show up in the comparison below.
    std::string out(size + 16, '\0');
    strm.next_in = reinterpret_cast<const uint8_t*>(file.bytes().data());
    strm.avail_in = file.bytes().size();
    strm.next_out = reinterpret_cast<uint8_t*>(out.data());
    strm.avail_out = out.size();
    ASSERT_EQ(lzma_code(&strm, LZMA_RUN), LZMA_GET_CHECK);
    EXPECT_EQ(lzma_get_check(&strm), LZMA_CHECK_CRC64);
    ASSERT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    EXPECT_EQ(strm.avail_in, 0u) << "one stream and nothing after it";
    EXPECT_EQ(out.substr(0, out.size() - strm.avail_out), text);
    lzma_end(&strm);
  }
}

TEST(XzSink, AFailedWriteIsReportedAndEveryLaterCallFails) {
  StringSink file;
  file.FailFromWrite(1);
  XzSink sink(file, 0);
  // Random bytes hardly compress, so about 2 MiB must reach the failing file; the fixed seed makes
  // each run the same.
  std::mt19937 random(7);
  std::string noise(2 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Status failed = sink.Write(noise);
  if (failed.ok()) failed = sink.Finish();  // the encoder may hold it all back until the end
  EXPECT_EQ(failed.step, Step::WriteOutput);
  EXPECT_EQ(failed.error, ENOSPC);
  EXPECT_EQ(sink.Finish().step, Step::WriteOutput);
  // The file must not be finished after a failed write, or a cut-off output would pass for a
  // complete one.
  EXPECT_EQ(file.finishes(), 0);
}

TEST(XzSource, ReadsEveryStreamInOrderAtAnyChunkSize) {
  const std::string a = GuideText(300'000), b = GuideText(1234);
  struct Case {
    const char* name;
    std::string compressed, want;
  } cases[] = {
      {"one stream", Xz(a), a},
      {"two streams", Xz(a) + Xz(b), a + b},
      {"stream padding between streams", Xz(b) + std::string(4, '\0') + Xz(a), b + a},
      {"an empty stream", Xz(""), ""},
  };
  for (const Case& c : cases) {
    // Chunks of one byte split every header, footer and run of padding; reads of 3 bytes make the
    // decoder stop with output still to give.
    for (size_t chunk : {1, 7, 1 << 20}) {
      for (size_t capacity : {3, 256 * 1024}) {
        SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk) + ", reads of " +
                     std::to_string(capacity));
        std::string text;
        ASSERT_TRUE(Decompress(c.compressed, text, chunk, capacity).ok());
        EXPECT_EQ(text, c.want);
      }
    }
  }
}

TEST(XzSource, DamagedDataIsAFailureNeverTheEnd) {
  const std::string good = Xz(GuideText(200'000));
  auto flipped = [&](size_t at) {
    std::string bytes = good;
    // Flipping one bit always changes the byte, whatever it was.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  // An xz stream ends in a 12-byte footer, so 14 bytes from the end lies in the index, and cutting
  // off 3 bytes leaves the footer incomplete.
  struct Case {
    const char* name;
    std::string compressed;
  } cases[] = {
      {"only the magic", good.substr(0, 6)},
      {"truncated after the header", good.substr(0, 12)},
      {"truncated in the middle", good.substr(0, good.size() / 2)},
      {"truncated in the footer", good.substr(0, good.size() - 3)},
      {"a flipped byte in the data", flipped(good.size() / 2)},
      {"a flipped byte in the index", flipped(good.size() - 14)},
      {"garbage after a stream", good + "<tv>"},
      {"padding that is not a multiple of four", good + std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    const Status s = Decompress(c.compressed, text);
    EXPECT_EQ(s.step, Step::Decompress);
    // No system call failed here, so there is no errno to report.
    EXPECT_EQ(s.error, 0);
  }
}

TEST(XzSource, AReadErrorOfTheFileIsPassedOn) {
  StringSource file(Xz(GuideText(100'000)), 1000);
  file.FailFrom(3000);
  XzSource source(file);
  std::string text;
  // The step must stay ReadInput, so that a file that cannot be read is not reported as damaged
  // data.
  EXPECT_EQ(ReadAll(source, text).step, Step::ReadInput);
}

}  // namespace
