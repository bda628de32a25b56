// The line pass against the plain model of the rewrite rules, over generated guides and random
// mixtures of the tokens the rules react to, at many block sizes.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pass_runner.hpp"
#include "rewrite_model.hpp"
#include "tool_runner.hpp"

namespace {

TEST(Differential, TheSampleGuideMatchesTheModel) {
  // The guide is read once and passed over twice: with an empty display name, which leaves the
  // names in the guide alone, and with one to write.
  const std::string guide = ReadFile(SAMPLE_GUIDE);
  for (const char* display : {"", "BBC One (London)"}) {
    const PassOutput out = RunLinePass(guide, {"bbc1", "bbc-one.uk", display});
    ASSERT_TRUE(out.status.ok());
    EXPECT_EQ(out.bytes, model::Pass(guide, "bbc1", "bbc-one.uk", display));
  }
}

TEST(Differential, RandomMixturesOfTheTokensMatchTheModel) {
  // Whole markers stand beside fragments of them, so random joins give both complete and broken
  // tags. The id to replace is A, which makes AB an id that merely begins with it. The zero byte
  // is built by count, as the literal "\0" would convert to an empty string.
  const std::string tokens[] = {"channel id=\"",
                                "channel=\"",
                                "<display-name>",
                                "</display-name>",
                                "A",
                                "AB",
                                "B",
                                "\"",
                                "\n",
                                "\r",
                                "\r\n",
                                " ",
                                "<",
                                ">",
                                "\x1a",
                                "channel",
                                "id=",
                                "display-name",
                                std::string(1, '\0')};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Both bounds are inclusive, hence the size less one. A block may be smaller than a token:
  // "</display-name>" has 15 bytes, so blocks of 4 cut it into at least four pieces.
  std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1), length(0, 60), block(1, 40);
  for (int i = 0; i < 3000; ++i) {
    std::string guide;
    for (size_t n = length(random); n > 0; --n) {
      guide += tokens[pick(random)];
    }
    // The periods 3 and 5 share no factor, so every 15 rounds cover each pairing of empty and
    // filled values; both are empty at 0, 15, 30.
    const std::string display = i % 3 == 0 ? "" : "N\"<";
    const std::string to = i % 5 == 0 ? "" : "X\"Y";
    const PassOutput out = RunLinePass(guide, {"A", to, display}, block(random), block(random));
    ASSERT_TRUE(out.status.ok());
    ASSERT_EQ(out.bytes, model::Pass(guide, "A", to, display)) << "guide: " << guide;
  }
}

}  // namespace
