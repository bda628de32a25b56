#include "streams/byte_search.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Every test runs at each vector level the processor has: AVX2, SSE2 and plain bytes.
class ByteSearch : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() > DetectedLevel()) GTEST_SKIP() << "the processor lacks this level";
    before_ = LimitVectorLevel(GetParam());
  }
  void TearDown() override { LimitVectorLevel(before_); }
  static int DetectedLevel() { return byte_search_detail::DetectedVectorLevel(); }
  int before_ = 0;
};

std::string LevelName(const testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "plain" : info.param == 1 ? "sse2" : "avx2";
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, ByteSearch, testing::Values(0, 1, 2), LevelName);

// The SIMD searches take different paths by length (plain, 16 and 32 at a time, an overlapping
// last step), so every length from 0 to a few hundred is checked against the plain answers.
TEST_P(ByteSearch, FindAgreesWithThePlainSearchAtEveryLengthAndStart) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string alphabet = "chanel id=\"<>/x";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (const std::string needle : {"ch", "channel", "channel id=\"", "</display-name>"}) {
    for (size_t length = 0; length < 300; ++length) {
      std::string text(length, ' ');
      for (char& c : text) c = alphabet[pick(random)];
      // Plant the needle at the very end now and then, where the last step must find it.
      if (length % 3 == 0 && length >= needle.size()) {
        text.replace(length - needle.size(), needle.size(), needle);
      }
      for (size_t from : {size_t{0}, size_t{1}, length / 2, length}) {
        SCOPED_TRACE(needle + " in " + std::to_string(length) + " bytes from " +
                     std::to_string(from));
        ASSERT_EQ(Find(text, needle, from), std::string_view(text).find(needle, from));
      }
    }
  }
}

// Marks against their definition, for needles of different lengths sharing first bytes, at
// every length and from every word.
TEST_P(ByteSearch, MarkCandidatesMarksWhereAFirstAndALastByteFit) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string alphabet = "<!?/pramechnl ";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  const std::string_view needles[] = {"<!", "<?", "channel", "</programme", "me"};
  for (size_t length = 0; length < 400; length += 1 + length / 16) {
    // The bytes the marking may read past the text are owned, and zero.
    std::string bytes(length + 64 + 11, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = alphabet[pick(random)];
    for (size_t from = 0; from < length; from += 64) {
      SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(from));
      std::vector<uint64_t> bits(length / 64 + 2, ~uint64_t{0});
      MarkCandidates(bytes.data(), from, length, needles, std::size(needles), bits.data());
      for (size_t p = from; p < length; ++p) {
        bool fits = false;
        for (std::string_view needle : needles) {
          fits =
              fits || (bytes[p] == needle.front() && bytes[p + needle.size() - 1] == needle.back());
        }
        ASSERT_EQ((bits[p / 64] >> (p % 64) & 1) != 0, fits) << "at " << p;
      }
      // The rest of the last word written is clear.
      for (size_t p = length; p % 64 != 0; ++p) ASSERT_EQ(bits[p / 64] >> (p % 64) & 1, 0u);
    }
  }
}

TEST_P(ByteSearch, FindLastByteAgreesWithAPlainSearchBackward) {
  for (size_t length = 0; length < 150; ++length) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; i += 1 + i % 37) text[i] = '<';
    for (size_t from : {size_t{0}, size_t{5}, length / 2}) {
      for (size_t to : {length, length / 2 + 3, size_t{40}}) {
        if (from > to || to > length) continue;
        SCOPED_TRACE(std::to_string(length) + " bytes, [" + std::to_string(from) + ", " +
                     std::to_string(to) + ")");
        const size_t found = std::string_view(text).substr(0, to).rfind('<');
        const size_t want =
            found != std::string_view::npos && found >= from ? found : std::string_view::npos;
        ASSERT_EQ(FindLastByte(text, from, to, '<'), want);
      }
    }
  }
}

TEST_P(ByteSearch, MarkStopsMarksEveryLineStopAndNothingElse) {
  for (size_t length : {0, 1, 63, 64, 65, 127, 128, 200, 4096 + 17}) {
    SCOPED_TRACE(length);
    std::string bytes(length, 'a');
    for (size_t i = 0; i < length; ++i) {
      const char kinds[] = {'\n', '\r', '\x1a', '\x0b', '\0', 'z', '\x8a'};
      bytes[i] = kinds[(i * 7 + i / 3) % std::size(kinds)];
    }
    std::vector<uint64_t> bits(length / 64 + 1, ~uint64_t{0});
    MarkStops(bytes.data(), length, bits.data());
    size_t from = 0;
    for (size_t i = 0; i < length; ++i) {
      const bool stop = bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\x1a';
      if (stop) {
        ASSERT_EQ(NextStop(bits.data(), length, from), i);
        from = i + 1;
      }
    }
    EXPECT_EQ(NextStop(bits.data(), length, from), length) << "no stop after the last one";
  }
}

// The fused marking against MarkStops and the needle's definition, for needles short and longer
// than a group of 64, at lengths around every boundary. The bytes are exactly `length` long, so a
// read past them is caught under the address sanitizer.
TEST_P(ByteSearch, MarkStopsAndNeedleMarksTheStopsAndWhereTheNeedleMayBegin) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string alphabet = "ch07.e\n\r\x1a x";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  const std::string long_needle = "c" + std::string(70, 'x') + "e";
  for (const std::string needle : {"ce", "ch0007.epg.example", long_needle.c_str()}) {
    for (size_t length = 0; length < 400; length += 1 + length / 32) {
      SCOPED_TRACE(std::to_string(needle.size()) + "-byte needle in " + std::to_string(length));
      std::unique_ptr<char[]> bytes(new char[length]);
      for (size_t i = 0; i < length; ++i) bytes[i] = alphabet[pick(random)];
      if (length >= needle.size())
        std::memcpy(bytes.get() + length - needle.size(), needle.data(), needle.size());
      std::vector<uint64_t> stops(length / 64 + 1, ~uint64_t{0}),
          want(length / 64 + 1, ~uint64_t{0});
      std::vector<uint64_t> found(length / 64 + 1, ~uint64_t{0});
      MarkStops(bytes.get(), length, want.data());
      // The first and last bytes, and two from inside.
      for (const NeedleProbes probes :
           {NeedleProbes{0, needle.size() - 1}, NeedleProbes{1, 1 + needle.size() / 2}}) {
        if (probes.second >= needle.size()) continue;
        SCOPED_TRACE("probes " + std::to_string(probes.first) + ", " +
                     std::to_string(probes.second));
        MarkStopsAndNeedle(bytes.get(), length, stops.data(), needle, probes, found.data());
        for (size_t p = 0; p < length; ++p) {
          ASSERT_EQ(stops[p / 64] >> (p % 64) & 1, want[p / 64] >> (p % 64) & 1) << "stop at " << p;
          const bool fits = p + needle.size() <= length &&
                            bytes[p + probes.first] == needle[probes.first] &&
                            bytes[p + probes.second] == needle[probes.second];
          ASSERT_EQ((found[p / 64] >> (p % 64) & 1) != 0, fits) << "needle at " << p;
        }
        for (size_t p = length; p % 64 != 0; ++p) ASSERT_EQ(found[p / 64] >> (p % 64) & 1, 0u);
      }
    }
  }
}

TEST(RarestProbes, TakesThePairOfBytesRarestInTheSample) {
  struct Case {
    std::string_view needle, sample;
    size_t first, second;
  } cases[] = {
      {"ch0007.epg.example", "channel=\"ch0001.epg.example\" e c g p 0", 5, 12},  // '7' and 'x'
      {"ab", "", 0, 1},                      // nothing to tell them by
      {"aXbY", "aaaabbbb", 1, 3},            // bytes the sample lacks
      {"BBC1.uk", "BBBBCCC....kkkk", 3, 5},  // '1' absent, then 'u'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    const NeedleProbes probes = RarestProbes(c.needle, c.sample);
    EXPECT_EQ(probes.first, c.first);
    EXPECT_EQ(probes.second, c.second);
  }
}

}  // namespace
