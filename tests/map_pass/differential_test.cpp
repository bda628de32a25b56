// The line pass against the plain model of the rewrite rules, over generated guides and random
// mixtures of the tokens the rules react to, at many block sizes; and the map pass against
// single-channel runs, where the two must agree.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "support/pass_runner.hpp"
#include "support/rewrite_model.hpp"

namespace {

TEST(Differential, TheSampleGuideMatchesTheModel) {
  std::ifstream file(SAMPLE_GUIDE, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::string guide = bytes.str();
  ASSERT_FALSE(guide.empty());
  for (const char* display : {"", "BBC One (London)"}) {
    const PassOutput out = RunChannelPass(guide, {"bbc1", "bbc-one.uk", display});
    ASSERT_TRUE(out.status.ok());
    EXPECT_EQ(out.bytes, model::Pass(guide, "bbc1", "bbc-one.uk", display));
  }
}

TEST(Differential, RandomMixturesOfTheTokensMatchTheModel) {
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
  std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1), length(0, 60), block(1, 40);
  for (int i = 0; i < 3000; ++i) {
    std::string guide;
    for (size_t n = length(random); n > 0; --n) {
      guide += tokens[pick(random)];
    }
    const std::string display = i % 3 == 0 ? "" : "N\"<";
    const std::string to = i % 5 == 0 ? "" : "X\"Y";
    // An old id of one byte is looked for as "channel"; a longer one by itself, outside its
    // channel.
    const std::string from = i % 2 == 0 ? "A" : "AB";
    const PassOutput out = RunChannelPass(guide, {from, to, display}, block(random), block(random));
    ASSERT_TRUE(out.status.ok());
    ASSERT_EQ(out.bytes, model::Pass(guide, from, to, display))
        << "from " << from << ", guide: " << guide;
  }
}

// Whole guides of ordinary lines, each run of lines ending in CR LF, in LF or now and then in a
// lone CR, at the block sizes the tool uses and at others: long runs of lines that cannot change
// are passed through in bulk, so these cross the reader's blocks and the writer's buffer.
TEST(Differential, LongRunsOfEachLineEndMatchTheModel) {
  const std::string lines[] = {
      "<tv>",
      "  <channel id=\"A.tv\">",
      "  <channel id=\"other.tv\">",
      "    <display-name lang=\"en\">Old name</display-name>",
      "    <display-name>Old</display-name>",
      "  </channel>",
      "  <programme start=\"20261222180000 +0000\" channel=\"A.tv\">",
      "  <programme start=\"20261222180000 +0000\" channel=\"other.tv\">",
      "    <title lang=\"en\">Programme</title>",
      "    <desc lang=\"en\">A description long enough to take more than one copy step.</desc>",
      "",
      "  </programme>",
  };
  const char* ends[] = {"\r\n", "\n", "\r"};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, std::size(lines) - 1), run(1, 400);
  std::discrete_distribution<size_t> end_of_run({60, 38, 2});
  const size_t read_blocks[] = {4096, 64 * 1024, 256 * 1024};
  const size_t write_blocks[] = {64, 1000, 4096, 256 * 1024};
  for (int i = 0; i < 24; ++i) {
    std::string guide;
    while (guide.size() < 600 * 1024) {
      const char* end = ends[end_of_run(random)];
      for (size_t n = run(random); n > 0; --n) guide += lines[pick(random)] + end;
    }
    if (i % 4 == 3) guide.resize(guide.size() - 1);  // no final line end, or a lone CR at the end
    const std::string display = i % 2 == 0 ? "" : "New name";
    const size_t read_block = read_blocks[i % std::size(read_blocks)];
    const size_t write_block = write_blocks[i % std::size(write_blocks)];
    SCOPED_TRACE("blocks " + std::to_string(read_block) + " and " + std::to_string(write_block));
    const PassOutput out =
        RunChannelPass(guide, {"A", "moved.tv", display}, read_block, write_block);
    ASSERT_TRUE(out.status.ok());
    ASSERT_TRUE(out.bytes == model::Pass(guide, "A", "moved.tv", display));
  }
}

// A guide where the two modes must agree: ids that are not prefixes of one another, at most one
// reference a line, one bare display name a channel. Lines end in LF or CR LF at random; the
// layout is one element per line or one programme per line.
std::string AgreeableGuide(std::mt19937& random, int channels, int programmes) {
  std::uniform_int_distribution<int> coin(0, 1), channel(0, channels - 1);
  const bool one_per_line = coin(random) == 1;
  auto end = [&] { return coin(random) ? "\r\n" : "\n"; };
  auto id = [](int c) { return "ch" + std::to_string(1000 + c) + ".ex"; };
  std::string guide = "<?xml version=\"1.0\"?>\n<tv>\n";
  for (int c = 0; c < channels; ++c) {
    const std::string sep = one_per_line ? "" : end();
    guide += "  <channel id=\"" + id(c) + "\">" + sep + "    <display-name>Name " +
             std::to_string(c) + "</display-name>" + sep + "    <icon src=\"x\" />" + sep +
             "  </channel>" + end();
  }
  for (int p = 0; p < programmes; ++p) {
    const std::string sep = one_per_line ? "" : end();
    guide += "  <programme start=\"" + std::to_string(p) + "\" channel=\"" + id(channel(random)) +
             "\">" + sep + "    <title>T " + std::to_string(p) + "</title>" + sep +
             "  </programme>" + end();
  }
  return guide + "</tv>" + end();
}

TEST(Differential, OneMappingMovesAChannelAsASingleChannelRunDoes) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> block(1, 5000);
  for (int i = 0; i < 40; ++i) {
    const std::string guide = AgreeableGuide(random, 12, 300);
    const std::string from = "ch" + std::to_string(1000 + i % 12) + ".ex";
    const std::string display = i % 2 ? "" : "Moved " + std::to_string(i);
    const std::string map = from + "\tmoved" + std::to_string(i) + ".ex" +
                            (display.empty() ? "" : "\t" + display) + "\n";
    const size_t read = block(random), write = block(random);
    const PassOutput single =
        RunChannelPass(guide, {from, "moved" + std::to_string(i) + ".ex", display}, read, write);
    const PassOutput mapped = RunMapPass(guide, map, read, write);
    ASSERT_TRUE(single.status.ok() && mapped.status.ok());
    ASSERT_EQ(mapped.bytes, single.bytes) << "map: " << map;
  }
}

TEST(Differential, ManyMappingsInOnePassAsSingleChannelRunsOneAfterAnother) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coin(0, 1);
  for (int i = 0; i < 10; ++i) {
    const std::string guide = AgreeableGuide(random, 30, 500);
    std::string map;
    std::string expected = guide;
    for (int c = 0; c < 30; c += 1 + coin(random)) {  // about two channels in three
      const std::string from = "ch" + std::to_string(1000 + c) + ".ex";
      const std::string to = "new" + std::to_string(c) + ".ex";  // never an old id: no chain
      const std::string display = coin(random) ? "New " + std::to_string(c) : "";
      map += from + "\t" + to + (display.empty() ? "" : "\t" + display) + "\n";
      const PassOutput step = RunChannelPass(expected, {from, to, display});
      ASSERT_TRUE(step.status.ok());
      expected = step.bytes;
    }
    const PassOutput mapped = RunMapPass(guide, map, 4096, 777);
    ASSERT_TRUE(mapped.status.ok());
    ASSERT_EQ(mapped.bytes, expected) << "map: " << map;
  }
}

}  // namespace
