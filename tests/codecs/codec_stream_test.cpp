// The compressed streams, as one suite over the codec table: every codec this build reads and
// writes round-trips any text, reads every member or stream of a file in order, takes damaged
// data for a failure and never for the end, and passes on the failures of the file below it.
// What only one format has (the checks its own library makes) follows the suite.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/codec.hpp"
#include "support/memory_stream.hpp"

#if TUNEMENDER_WITH_XZ
#include <lzma.h>
#endif

namespace {

// The codec's own level, but the smallest xz preset: it keeps the tests quick, and the format
// is the same.
int TestLevel(StreamFormat format) {
  return format == StreamFormat::Xz ? 1 : -1;
}

std::string Compress(StreamFormat format, const std::string& text, int workers = 1) {
  StringSink file;
  const auto sink = TextSink(format, file, TestLevel(format), workers);
  EXPECT_TRUE(sink->Write(text).ok());
  EXPECT_TRUE(sink->End().ok());
  return file.bytes();
}

Status Decompress(StreamFormat format, const std::string& compressed, std::string& text,
                  size_t chunk = 4096, size_t capacity = 4096, int workers = 1) {
  StringSource file(compressed, chunk);
  const auto source = TextSource(format, file, workers);
  return ReadAll(*source, text, capacity);
}

std::vector<StreamFormat> CompressedFormats() {
  std::vector<StreamFormat> formats;
  for (StreamFormat f : {StreamFormat::Gzip, StreamFormat::Xz}) {
    if (CanRewrite(f)) formats.push_back(f);
  }
  return formats;
}

class CodecStream : public testing::TestWithParam<StreamFormat> {};

// Every way a file can be damaged, read with one reader and with `workers`: Decompress, error 0.
void CheckDamage(StreamFormat format, const std::string& good, int workers);

TEST_P(CodecStream, RoundTripsTextWrittenInPiecesOfAnySize) {
  for (size_t size : {0, 1, 1000, 3 << 20}) {
    SCOPED_TRACE(size);
    const std::string text = GuideText(size);
    StringSink file;
    const auto sink = TextSink(GetParam(), file, TestLevel(GetParam()));
    // Written in pieces of odd sizes, as the line writer's blocks come.
    for (size_t at = 0; at < text.size(); at += 100'003) {
      ASSERT_TRUE(sink->Write(std::string_view(text).substr(at, 100'003)).ok());
    }
    ASSERT_TRUE(sink->End().ok());
    EXPECT_EQ(file.ends(), 1);
    std::string back;
    ASSERT_TRUE(Decompress(GetParam(), file.bytes(), back).ok());
    EXPECT_EQ(back, text);
  }
}

// With workers the text is cut into blocks compressed side by side; what comes back is the same
// text, whichever number of workers reads it, and a file of many blocks is read whole.
TEST_P(CodecStream, RoundTripsWithWorkersAcrossManyBlocks) {
  const std::string text = GuideText(20 << 20);
  for (int workers : {2, 4}) {
    SCOPED_TRACE(workers);
    StringSink file;
    const auto sink = TextSink(GetParam(), file, TestLevel(GetParam()), workers);
    for (size_t at = 0; at < text.size(); at += 1'000'003) {
      ASSERT_TRUE(sink->Write(std::string_view(text).substr(at, 1'000'003)).ok());
    }
    ASSERT_TRUE(sink->End().ok());
    EXPECT_EQ(file.ends(), 1);
    for (int readers : {1, 4}) {
      std::string back;
      ASSERT_TRUE(Decompress(GetParam(), file.bytes(), back, 1 << 20, 256 * 1024, readers).ok());
      EXPECT_TRUE(back == text) << readers << " readers";
    }
  }
}

TEST_P(CodecStream, AFailedWriteIsReportedAndEveryLaterCallFails) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    StringSink file;
    file.FailFromWrite(1);
    const auto sink = TextSink(GetParam(), file, 0, workers);
    std::mt19937 random(7);
    std::string noise(2 << 20, '\0');  // does not compress: the first buffer fills at once
    for (char& c : noise) c = static_cast<char>(random());
    Status failed = sink->Write(noise);
    if (failed.ok()) failed = sink->End();  // an encoder may hold it all back until the end
    EXPECT_EQ(failed.step, Step::WriteOutput);
    EXPECT_EQ(failed.error, ENOSPC);
    EXPECT_EQ(sink->Write("more").step, Step::WriteOutput);
    EXPECT_EQ(sink->End().step, Step::WriteOutput);
    EXPECT_EQ(file.ends(), 0);
  }
}

TEST_P(CodecStream, ReadsEveryMemberInOrderAtAnyChunkSize) {
  const StreamFormat f = GetParam();
  const std::string a = GuideText(300'000), b = GuideText(1234);
  struct Case {
    const char* name;
    std::string compressed, want;
  } cases[] = {
      {"one", Compress(f, a), a},
      {"two", Compress(f, a) + Compress(f, b), a + b},
      {"an empty one", Compress(f, ""), ""},
      {"an empty one between two", Compress(f, b) + Compress(f, "") + Compress(f, a), b + a},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {1, 7, 1 << 20}) {
      for (size_t capacity : {3, 256 * 1024}) {
        SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk) + ", reads of " +
                     std::to_string(capacity));
        std::string text;
        ASSERT_TRUE(Decompress(f, c.compressed, text, chunk, capacity).ok());
        EXPECT_EQ(text, c.want);
      }
    }
  }
}

TEST_P(CodecStream, DamagedDataIsAFailureNeverTheEnd) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    CheckDamage(GetParam(), Compress(GetParam(), GuideText(200'000), workers), workers);
  }
  // A file of many blocks, damaged in one of them.
  CheckDamage(GetParam(), Compress(GetParam(), GuideText(20 << 20), 4), 4);
}

void CheckDamage(StreamFormat format, const std::string& good, int workers) {
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);
  struct Case {
    const char* name;
    std::string compressed;
  } cases[] = {
      {"only the magic", good.substr(0, CodecOf(format).magic.size())},
      {"truncated after the header", good.substr(0, 12)},
      {"truncated in the middle", good.substr(0, good.size() / 2)},
      {"truncated in the trailer", good.substr(0, good.size() - 3)},
      {"a flipped byte in the data", flipped},
      {"garbage after the end", good + "<tv>"},
      {"half a file after the end", good + good.substr(0, 100)},
  };
  for (const Case& c : cases) {
    for (int readers : {1, workers}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(readers) + " readers");
      std::string text;
      const Status s = Decompress(format, c.compressed, text, 1 << 16, 256 * 1024, readers);
      EXPECT_EQ(s.step, Step::Decompress);
      EXPECT_EQ(s.error, 0);
    }
  }
}

TEST_P(CodecStream, AReadErrorOfTheFileIsPassedOn) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    StringSource file(Compress(GetParam(), GuideText(100'000)), 1000);
    file.FailFrom(3000);
    const auto source = TextSource(GetParam(), file, workers);
    std::string text;
    const Status s = ReadAll(*source, text);
    EXPECT_EQ(s.step, Step::ReadInput);
    EXPECT_EQ(s.error, EIO);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecStream, testing::ValuesIn(CompressedFormats()),
                         [](const testing::TestParamInfo<StreamFormat>& info) {
                           return std::string(FormatName(info.param));
                         });

// gzip: one member, which zlib alone reads back with nothing after it; damage that only the
// trailer's checks find.
// A gzip member whose header carries what gzip and other tools may put there: an extra field, the
// file's name, a comment and the header's own CRC.
std::string GzipWithFullHeader(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // One subfield, "AB", of four bytes.
  std::string extra(
      "AB\x04\x00"
      "data",
      8);
  std::string name = "guide.xml", comment = "from the grabber";
  gz_header header{};
  header.extra = reinterpret_cast<Bytef*>(extra.data());
  header.extra_len = static_cast<uInt>(extra.size());
  header.name = reinterpret_cast<Bytef*>(name.data());
  header.comment = reinterpret_cast<Bytef*>(comment.data());
  header.hcrc = 1;
  EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Every part of a full header, split between reads at every byte, and in a later member: the
// text, whatever the stack held before each read. A reader that kept part of the header's state
// only for one call would take the next member's bytes for a comment or a header CRC.
TEST(GzipCodec, AHeaderSplitAcrossReadsAnywhereIsReadWhole) {
  const std::string text = GuideText(5000), second = GuideText(300);
  const std::string one = GzipWithFullHeader(text);
  const std::string two = one + GzipWithFullHeader(second);
  for (const std::string* file : {&one, &two}) {
    for (size_t chunk = 1; chunk <= 40; ++chunk) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      StringSource compressed(*file, chunk);
      const auto source = TextSource(StreamFormat::Gzip, compressed);
      std::string back;
      for (;;) {
        // Leaves set bits on the stack where the reader's callee frames will be.
        volatile unsigned char junk[4096];
        for (auto& b : junk) b = 0xff;
        char buffer[4096];
        size_t got = 0;
        const Status s = source->Read(buffer, sizeof buffer, got);
        ASSERT_TRUE(s.ok());
        if (got == 0) break;
        back.append(buffer, got);
      }
      EXPECT_TRUE(back == (file == &one ? text : text + second));
    }
  }
}

#if TUNEMENDER_WITH_ISAL
// The two gzip readers, ISA-L's and zlib's, given the same files, good and damaged in every way:
// the same text and the same report, at any read size.
TEST(GzipCodec, IsalAndZlibReadersAgreeOnEveryFile) {
  const std::string a = GuideText(300'000), b = GuideText(777);
  const std::string good = Compress(StreamFormat::Gzip, a);
  std::vector<std::string> files = {
      good,
      good + Compress(StreamFormat::Gzip, b),
      good + std::string(10, '\0'),
      good + std::string(3, '\0') + "x",
      good + "\x1f",
      good.substr(0, 10),
      good.substr(0, good.size() / 3),
      good.substr(0, good.size() - 1),
      "\x1f\x8b\x08\xe0" + good.substr(4),  // reserved header flags
      "\x1f\x8b\x07" + good.substr(3),      // not deflate
      "",
      GzipWithFullHeader(b),
      good + GzipWithFullHeader(b),
      GzipWithFullHeader(b).substr(0, 30),  // the header cut short
  };
  // A damaged byte in the name, and in the header's CRC itself (after 10 bytes, the extra field
  // with its length, the name and the comment): the header's CRC no longer fits.
  for (size_t at : {size_t{25}, size_t{47}}) {
    std::string damaged = GzipWithFullHeader(b);
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    files.push_back(damaged);
  }
  for (size_t at : {size_t{20}, good.size() / 2, good.size() - 6, good.size() - 2}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    files.push_back(flipped);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t chunk : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
      SCOPED_TRACE("file " + std::to_string(i) + ", chunks of " + std::to_string(chunk));
      StringSource zlib_file(files[i], chunk), isal_file(files[i], chunk);
      const auto zlib = MakeZlibGzipSource(zlib_file);
      const auto isal = MakeIsalGzipSource(isal_file);
      std::string zlib_text, isal_text;
      const Status zlib_status = ReadAll(*zlib, zlib_text, 3000);
      const Status isal_status = ReadAll(*isal, isal_text, 3000);
      EXPECT_EQ(isal_status.step, zlib_status.step);
      EXPECT_EQ(isal_status.error, zlib_status.error);
      if (zlib_status.ok()) {
        EXPECT_TRUE(isal_text == zlib_text);
      }
    }
  }
}
#endif

TEST(GzipCodec, WritesOneMemberThatZlibReadsBack) {
  const std::string text = GuideText(1 << 20);
  const std::string bytes = Compress(StreamFormat::Gzip, text);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(text.size() + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "one member and nothing after it";
  EXPECT_EQ(out.substr(0, out.size() - z.avail_out), text);
  inflateEnd(&z);
}

TEST(GzipCodec, ZeroBytesAfterTheLastMemberEndTheFileAndNothingElseMayFollowThem) {
  const std::string text = GuideText(50'000);
  const std::string good = Compress(StreamFormat::Gzip, text);
  for (size_t zeros : {1, 7, 100'000}) {
    SCOPED_TRACE(zeros);
    std::string back;
    ASSERT_TRUE(Decompress(StreamFormat::Gzip, good + std::string(zeros, '\0'), back, 999).ok());
    EXPECT_EQ(back, text);
  }
  std::string back;
  EXPECT_EQ(Decompress(StreamFormat::Gzip, good + std::string(8, '\0') + "x", back).step,
            Step::Decompress);
  back.clear();
  EXPECT_EQ(Decompress(StreamFormat::Gzip, good + std::string(8, '\0') + good, back).step,
            Step::Decompress)
      << "zeros are padding at the end, not a separator";
}

TEST(GzipCodec, ABadCrcOrLengthIsDamage) {
  const std::string good = Compress(StreamFormat::Gzip, GuideText(200'000));
  for (size_t from_end : {6, 2}) {
    SCOPED_TRACE(from_end);
    std::string bytes = good;
    bytes[good.size() - from_end] = static_cast<char>(bytes[good.size() - from_end] ^ 0x40);
    std::string text;
    EXPECT_EQ(Decompress(StreamFormat::Gzip, bytes, text).step, Step::Decompress);
  }
}

#if TUNEMENDER_WITH_XZ
// xz: one stream with a CRC64 check, as liblzma alone sees it; the padding the format allows
// between streams, and padding it does not.
TEST(XzCodec, WritesOneStreamWithACrc64Check) {
  const std::string text = GuideText(1 << 20);
  const std::string bytes = Compress(StreamFormat::Xz, text);
  lzma_stream strm = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_stream_decoder(&strm, UINT64_MAX, LZMA_TELL_ANY_CHECK), LZMA_OK);
  std::string out(text.size() + 16, '\0');
  strm.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  strm.avail_in = bytes.size();
  strm.next_out = reinterpret_cast<uint8_t*>(out.data());
  strm.avail_out = out.size();
  ASSERT_EQ(lzma_code(&strm, LZMA_RUN), LZMA_GET_CHECK);
  EXPECT_EQ(lzma_get_check(&strm), LZMA_CHECK_CRC64);
  ASSERT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  EXPECT_EQ(strm.avail_in, 0u) << "one stream and nothing after it";
  EXPECT_EQ(out.substr(0, out.size() - strm.avail_out), text);
  lzma_end(&strm);
}

TEST(XzCodec, StreamPaddingIsReadAndBadPaddingIsDamage) {
  const std::string a = GuideText(5000), b = GuideText(300);
  const std::string xa = Compress(StreamFormat::Xz, a), xb = Compress(StreamFormat::Xz, b);
  std::string text;
  ASSERT_TRUE(Decompress(StreamFormat::Xz, xb + std::string(4, '\0') + xa, text).ok());
  EXPECT_EQ(text, b + a);
  text.clear();
  EXPECT_EQ(Decompress(StreamFormat::Xz, xa + std::string(3, '\0'), text).step, Step::Decompress);
  std::string index_flipped = xa;
  index_flipped[xa.size() - 14] = static_cast<char>(index_flipped[xa.size() - 14] ^ 0x40);
  text.clear();
  EXPECT_EQ(Decompress(StreamFormat::Xz, index_flipped, text).step, Step::Decompress);
}
#endif

}  // namespace
