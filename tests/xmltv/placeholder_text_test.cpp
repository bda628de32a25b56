/*
 * Checks the text made for channels that get placeholder programmes. PlaceholderSpanOf chooses the
 * stretch of time, and the writers then fill such a stretch for each channel, either into one
 * string or through a callback that takes it in parts. Expected times are written as text and
 * turned into seconds by At, so the span tests rest on XmltvInstant as well. The last test closes
 * the circle by writing instants back as text.
 */
#include "xmltv/placeholder_text.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "xmltv/xmltv_time.hpp"

namespace {

// The two ends of the int64_t range stand for a window without a start and one without an end.
// They are marks and not times: adding a week to kOpen would overflow.
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

// A time without an offset counts as UTC, as the +0000 in the expected programmes shows. One that
// cannot be read fails the test and names the text.
int64_t At(const char* time) {
  int64_t seconds = 0;
  EXPECT_TRUE(XmltvInstant(time, seconds)) << time;
  return seconds;
}

// Only the start is rounded, down to its hour; the end keeps its minutes and seconds. With no
// window, 09:59:59 gives a start of 09:00:00 and an end of 09:59:59 seven days on. With a start
// but no end, the week counts from now, not from the window's start.
TEST(PlaceholderSpan, RoundsToWholeHoursOverTheWindowOrAWeekFromNow) {
  struct Case {
    const char* name;
    int64_t now, window_from, window_to;
    const char *from, *to;
  } cases[] = {
      {"the window's end", At("20261226093000"), At("20261226093000"), At("20261227093000"),
       "20261226090000", "20261227093000"},
      {"the window's start, days back, and a week from now", At("20261226093000"),
       At("20261225093000"), kOpen, "20261225090000", "20270102093000"},
      {"no window: now to a week later", At("20261226095959"), kNone, kOpen, "20261226090000",
       "20270102095959"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaceholderSpan span = PlaceholderSpanOf(c.now, c.window_from, c.window_to);
    EXPECT_EQ(span.from, At(c.from));
    EXPECT_EQ(span.to, At(c.to));
  }
}

TEST(PlaceholderText, WritesChannelsAndBackToBackProgrammesEscaped) {
  // The second channel has no icon address, so its element must come out without an icon line.
  const std::vector<Placeholder> channels = {{"a&b", "A & B", "http://l/a.png?x=1&y=2"},
                                             {"Zed", "Zed <TV>", ""}};
  EXPECT_EQ(PlaceholderChannels(channels, "  "),
            "  <channel id=\"a&amp;b\">\r\n    <display-name>A &amp; B</display-name>\r\n"
            "    <icon src=\"http://l/a.png?x=1&amp;y=2\" />\r\n  </channel>\r\n"
            "  <channel id=\"Zed\">\r\n    <display-name>Zed &lt;TV&gt;</display-name>\r\n"
            "  </channel>\r\n");
  // 5 hours in programmes of 2: three, the last going past the end.
  const std::string programmes =
      PlaceholderProgrammes({channels[1]}, At("20261231220000"), At("20270101030000"), 2, "");
  EXPECT_EQ(programmes,
            "<programme start=\"20261231220000 +0000\" stop=\"20270101000000 +0000\" "
            "channel=\"Zed\">\r\n  <title>Zed &lt;TV&gt;</title>\r\n</programme>\r\n"
            "<programme start=\"20270101000000 +0000\" stop=\"20270101020000 +0000\" "
            "channel=\"Zed\">\r\n  <title>Zed &lt;TV&gt;</title>\r\n</programme>\r\n"
            "<programme start=\"20270101020000 +0000\" stop=\"20270101040000 +0000\" "
            "channel=\"Zed\">\r\n  <title>Zed &lt;TV&gt;</title>\r\n</programme>\r\n");
  // Written a stretch at a time, the same text; none ends past the year 9999.
  std::string parts;
  size_t writes = 0;
  // 40 channels over the 744 hours of January make 29760 programmes, enough text to be handed over
  // in more than three parts.
  const std::vector<Placeholder> many(40, channels[1]);
  EXPECT_TRUE(WritePlaceholderProgrammes(many, At("20270101000000"), At("20270201000000"), 1, "",
                                         [&](std::string_view text) {
                                           parts.append(text);
                                           ++writes;
                                           return Status::Ok();
                                         })
                  .ok());
  EXPECT_EQ(parts, PlaceholderProgrammes(many, At("20270101000000"), At("20270201000000"), 1, ""));
  EXPECT_GT(writes, 3u);
  // The span runs a week past the last second of 9999. The programme from 20:00 ends at 22:00 and
  // is written; the next would end at midnight in the year 10000, which four digits cannot hold,
  // so the text stops there.
  const std::string last = PlaceholderProgrammes({channels[1]}, At("99991231200000"),
                                                 At("99991231235959") + 7 * 86400, 2, "");
  EXPECT_EQ(last,
            "<programme start=\"99991231200000 +0000\" stop=\"99991231220000 +0000\" "
            "channel=\"Zed\">\r\n  <title>Zed &lt;TV&gt;</title>\r\n</programme>\r\n");
  // A failure to write ends them.
  EXPECT_EQ(WritePlaceholderProgrammes(
                many, At("20270101000000"), At("20270201000000"), 1, "",
                [](std::string_view) { return Status::Failed(Step::WriteOutput, 28); })
                .error,
            28);
  // An empty span still has one programme.
  EXPECT_EQ(PlaceholderProgrammes({channels[0]}, At("20261231220000"), At("20261231220000"), 1, ""),
            "<programme start=\"20261231220000 +0000\" stop=\"20261231230000 +0000\" "
            "channel=\"a&amp;b\">\r\n  <title>A &amp; B</title>\r\n</programme>\r\n");
}

TEST(XmltvTimeOf, WritesAnInstantInUtcAndReadsBack) {
  // The last one is the second before 1970, so instant -1: dividing it by the length of a day must
  // round down, not toward zero, to land on 31 December.
  for (const char* time : {"19700101000000 +0000", "20240229235959 +0000", "20991231120000 +0000",
                           "19691231235959 +0000"}) {
    SCOPED_TRACE(time);
    EXPECT_EQ(XmltvTimeOf(At(time)), time);
  }
}

}  // namespace
