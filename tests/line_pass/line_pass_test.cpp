// The line pass over a rule: lines that cannot change pass the rule by, the others are kept,
// edited, dropped or written again as the rule says, at any block size of the reader and writer.
#include "line_pass/line_pass.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/pass_runner.hpp"

namespace {

// Drops every line that refers to channel "x", writes every line that refers to "y" twice,
// turns "z" into "zz", and watches for "WATCH" (which it upper-cases the line's first byte of).
class TestRule {
 public:
  std::string_view Key() const { return kChannelWord; }
  std::string_view Watch() const { return "WATCH"; }
  LineAction Apply(PassLine& line) {
    ++seen;
    const std::string_view text = line.text();
    if (text.find("channel=\"x\"") != std::string_view::npos) return LineAction::Drop;
    if (text.find("channel=\"y\"") != std::string_view::npos) line.Emit(text);
    if (const size_t z = text.find("channel=\"z\""); z != std::string_view::npos) {
      line.Edit(z + 9, z + 10, "zz");
    }
    if (text.starts_with("wWATCH")) line.Edit(0, 1, "W");
    return LineAction::Keep;
  }
  int seen = 0;
};

TEST(RunLinePass, KeepsEditsDropsAndRepeatsLinesAsTheRuleSays) {
  std::string input, want;
  for (int i = 0; i < 3000; ++i) {
    input += "<plain line " + std::to_string(i) + ">\n";
    want += "<plain line " + std::to_string(i) + ">\r\n";
    switch (i % 5) {
      case 0:
        input += "<p channel=\"x\"/>\r\n";
        break;
      case 1:
        input += "<p channel=\"y\"/>\n";
        want += "<p channel=\"y\"/>\r\n<p channel=\"y\"/>\r\n";
        break;
      case 2:
        input += "<p channel=\"z\"/>\n";
        want += "<p channel=\"zz\"/>\r\n";
        break;
      case 3:
        input += "wWATCH\n";
        want += "WWATCH\r\n";
        break;
      default:
        input += "<p channel=\"other\"/>\n";
        want += "<p channel=\"other\"/>\r\n";
    }
  }
  for (size_t read : {64, 4096, 256 * 1024}) {
    for (size_t write : {1, 37, 4096, 1 << 20}) {
      SCOPED_TRACE("reads of " + std::to_string(read) + ", writes of " + std::to_string(write));
      TestRule rule;
      const PassOutput out = RunRulePass(input, read, write, rule);
      ASSERT_TRUE(out.status.ok());
      EXPECT_EQ(out.bytes, want);
      if (read == 256 * 1024 && write == 1 << 20) {
        EXPECT_LT(rule.seen, 3000 + 3000 / 2) << "plain lines pass the rule by";
      }
    }
  }
}

// Lines taken in pieces give, byte for byte, what the same lines taken whole give: texts made at
// random of the bytes the single-channel rules react to, cut into pieces of every size.
TEST(RunLinePass, ALongLineInPiecesGivesWhatTheWholeLineGives) {
  const std::vector<std::string> tokens = {"channel id=\"A",
                                           "channel id=\"B",
                                           "channel=\"A",
                                           "channel=\"AB\"",
                                           "channel",
                                           "\"",
                                           "<display-name>",
                                           "</display-name>",
                                           "<display-name lang=\"en\">",
                                           "x",
                                           "\n",
                                           "\r",
                                           "<",
                                           "channel id=\"",
                                           "chan",
                                           "nel=\"A"};
  std::mt19937 random(1225);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int t = 0; t < count; ++t) input += tokens[random() % tokens.size()];
    const std::string display = round % 3 == 0 ? "" : "New & Name";
    const std::string to = round % 5 == 0 ? "" : "XYZ";
    ChannelRule whole("A", to, display, 0);
    const PassOutput want = RunRulePass(input, 256, 4096, whole);
    ASSERT_TRUE(want.status.ok());
    for (size_t block : {1, 2, 3, 5, 16}) {
      for (size_t part : {1, 4, 9}) {
        SCOPED_TRACE(testing::PrintToString(input) + ", blocks of " + std::to_string(block) +
                     ", pieces of " + std::to_string(part));
        ChannelRule pieces("A", to, display, part);
        const PassOutput got = RunRulePass(input, block, 7, pieces);
        ASSERT_TRUE(got.status.ok());
        ASSERT_EQ(got.bytes, want.bytes);
      }
    }
  }
}

TEST(RunLinePass, AFailedWriteEndsThePass) {
  StringSource source(std::string(100'000, 'a') + "\n<p channel=\"y\"/>\n");
  StringSink sink;
  sink.FailFromWrite(1);
  LineReader reader(source, 4096);
  LineWriter writer(sink, 4096, false);
  TestRule rule;
  EXPECT_EQ(RunLinePass(reader, writer, rule).step, Step::WriteOutput);
}

}  // namespace
