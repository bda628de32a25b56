/*
 * Feeds small guides to PlaceholderSink, cut into blocks of several sizes, and compares the bytes
 * that come out with a fixed text. Filled does the feeding, through Write or Hand, and expects
 * each call to succeed and the sink beneath to be ended exactly once. Both callbacks echo the
 * indent they are given, so a wrong indent shows in the bytes as well.
 */
#include "map_pass/placeholder_sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/memory_stream.hpp"

namespace {

// `guide` through the sink in writes of `step` bytes (or blocks handed over, as a line writer
// hands its buffers); the channels put in are "[C indent]", the programmes "[P indent]".
std::string Filled(const std::string& guide, size_t step, bool hand = false) {
  StringSink sink;
  PlaceholderSink filler(
      sink, [](std::string_view indent) { return "[C" + std::string(indent) + "]\r\n"; },
      [](std::string_view indent, ByteSink& out) {
        return out.Write("[P" + std::string(indent) + "]\r\n");
      });
  for (size_t at = 0; at < guide.size(); at += step) {
    const std::string_view block = std::string_view(guide).substr(at, step);
    if (hand) {
      // The buffer holds step bytes even when the last block is shorter, so size and capacity
      // differ there: the 31-byte "one line" guide in steps of 10 ends with 1 byte used of 10.
      std::unique_ptr<char[]> buffer(new char[step]);
      std::copy(block.begin(), block.end(), buffer.get());
      EXPECT_TRUE(filler.Hand(buffer, block.size(), step).ok());
    } else {
      EXPECT_TRUE(filler.Write(block).ok());
    }
  }
  EXPECT_TRUE(filler.End().ok());
  EXPECT_EQ(sink.ends(), 1);
  return sink.bytes();
}

TEST(PlaceholderSink, PutsChannelsBeforeTheFirstProgrammeAndProgrammesBeforeTheEnd) {
  const std::string tail(200000, 'x');  // more than the sink holds back
  struct Case {
    const char* name;
    std::string guide, filled;
  } cases[] = {
      {"lines", "<tv>\r\n  <channel/>\r\n  <programme a=\"1\"/>\r\n  <programme/>\r\n</tv>\r\n",
       "<tv>\r\n  <channel/>\r\n[C  ]\r\n  <programme a=\"1\"/>\r\n  <programme/>\r\n[P  ]\r\n"
       "</tv>\r\n"},
      {"one line", "<tv><channel/><programme/></tv>",
       "<tv><channel/>[C]\r\n<programme/>[P  ]\r\n</tv>"},
      {"no programme", "<tv>\r\n  <channel/>\r\n</tv>\r\n<!-- </tv> -->\r\n",
       "<tv>\r\n  <channel/>\r\n[C  ]\r\n[P  ]\r\n</tv>\r\n<!-- </tv> -->\r\n"},
      {"names that only begin alike", "<tv><programmes/><programme>" + tail + "</tvx></tv>\r\n",
       "<tv><programmes/>[C]\r\n<programme>" + tail + "</tvx>[P  ]\r\n</tv>\r\n"},
      {"no end tag", "<tv>\r\n<programme/>\r\n", "<tv>\r\n[C]\r\n<programme/>\r\n[P  ]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Step 1 splits every tag across calls, and the last step passes the guide in one piece.
    for (size_t step : {size_t{1}, size_t{3}, size_t{10}, size_t{65536}, c.guide.size()}) {
      SCOPED_TRACE(step);
      EXPECT_EQ(Filled(c.guide, step), c.filled);
      EXPECT_EQ(Filled(c.guide, step, true), c.filled);
    }
  }
}

}  // namespace
