/*
 * Checks which programmes a time window keeps and what the rules leave out or repair. InWindow is
 * tried alone on fixed times, then whole passes run over random guides whose expected result
 * Generate works out from the instants, not from the text it writes. ProgrammesOf names the
 * output's programmes in the same "N@id" form, so the two sets can be compared, and a parallel run
 * must match the serial one in bytes and count. The last tests vary layouts and the places where
 * blocks end.
 */
#include "map_pass/programme_rules.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "map_pass/map_pass.hpp"
#include "maps/channel_map.hpp"
#include "parallel/parallel_map.hpp"
#include "streams/line_ends.hpp"
#include "support/memory_stream.hpp"
#include "support/pass_runner.hpp"

namespace {

constexpr int64_t kHour = 3600;
// 2026-12-26 00:00 UTC.
constexpr int64_t kDayStart = 1798243200;

TEST(InWindow, KeepsWhatEndsAfterItsStartAndStartsBeforeItsEnd) {
  ProgrammeRules rules;
  rules.windowed = true;
  rules.from = kDayStart;             // 20261226000000
  rules.to = kDayStart + 24 * kHour;  // 20261227000000
  struct Case {
    const char *start, *stop;
    // Minutes added to the times before they are compared: 120 turns 22:00-23:30 on the 25th into
    // 00:00-01:30 on the 26th, which is inside, while 60 moves a 23:00 start on the 26th to
    // midnight, where the window has already ended.
    int shift;
    bool kept;
  } cases[] = {
      {"20261225220000", "20261226000000", 0, false},  // ends as the window begins
      {"20261225220000", "20261226000100", 0, true},   // ends just inside
      {"20261226230000 +0000", "20261227010000 +0000", 0, true},
      {"20261227000000", "20261227010000", 0, false},             // starts as it ends
      {"20261227003000 +0100", "20261227013000 +0100", 0, true},  // 23:30 UTC
      {"20261226200000 -0500", "", 0, false},                     // no stop: 01:00 next day UTC
      {"20261226000000", "", 0, true},                            // no stop, at the start
      {"20261225230000", "", 0, false},                           // no stop, before
      {"20261225220000", "20261225230000", 120, true},            // shifted into it
      {"20261226230000", "20261227010000", 60, false},            // shifted out of it
      {"not a time", "20261220000000", 0, true},                  // nothing to tell it by
      {"20261226100000", "garbage", 0, true},                     // a bad stop is none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.stop);
    EXPECT_EQ(InWindow(rules, c.start, c.stop, c.shift, nullptr), c.kept);
  }
  // Only a lower bound (--past-days alone).
  rules.to = INT64_MAX;
  // With INT64_MAX as the upper end even a start in 2999 passes, while the lower end still refuses
  // what stopped on the 25th.
  EXPECT_TRUE(InWindow(rules, "29991231000000", "", 0, nullptr));
  EXPECT_FALSE(InWindow(rules, "20261225000000", "20261225100000", 0, nullptr));
}

// A time as a guide may write it: `instant` in a zone of `zone_minutes`, or with no zone (UTC).
std::string TimeIn(int64_t instant, int zone_minutes, bool with_zone, bool with_seconds) {
  const int64_t local = instant + zone_minutes * 60;
  // Division and remainder round towards zero, so this split holds only while local is not
  // negative, as it is for the 2026 dates used here.
  int64_t days = local / 86400, rest = local % 86400;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d", static_cast<long long>(year), month,
                day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60));
  std::string time = text;
  if (with_seconds) {
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(rest % 60));
    time += text;
  }
  if (with_zone) {
    // The sign is written on its own, so hours and minutes come from the absolute value: -300
    // gives '-', 05 and 00.
    const int z = zone_minutes < 0 ? -zone_minutes : zone_minutes;
    std::snprintf(text, sizeof text, " %c%02d%02d", zone_minutes < 0 ? '-' : '+', z / 60, z % 60);
    time += text;
  }
  return time;
}

// A guide of programmes around `now` in every zone, each titled by its number, and which of them
// (by copy: its channel's first map line, then the clone two hours later) the window keeps,
// reckoned from the instants it was made of.
struct Generated {
  std::string guide;
  std::set<std::string> kept;  // "N@id"
};
Generated Generate(std::mt19937& random, const ProgrammeRules& rules) {
  const int zones[] = {0, 60, -300, 330, 845, -720};
  Generated g;
  g.guide =
      "<?xml version=\"1.0\"?>\r\n<tv>\r\n  <channel id=\"a\"><display-name>A</display-name>"
      "</channel>\r\n  <channel id=\"b\"><display-name>B</display-name></channel>\r\n";
  // The model of the window: a start at or after the upper end is out, a stop must lie after the
  // lower end, and a programme without a stop is judged by its start alone. The stop passed in is
  // ignored when has_stop is false.
  const auto keeps = [&](int64_t start, int64_t stop, bool has_stop) {
    if (start >= rules.to) return false;
    return has_stop ? stop > rules.from : start >= rules.from;
  };
  for (int n = 0; n < 300; ++n) {
    const bool on_a = random() % 2 == 0;
    // Starts fall on whole minutes from 23 December 00:00 to 30 December 23:59, so they lie
    // before, inside and after the windows tried, and leaving out the seconds loses nothing.
    const int64_t start =
        kDayStart - 3 * 24 * kHour + static_cast<int64_t>(random() % (8 * 24 * 60)) * 60;
    const int64_t stop = start + static_cast<int64_t>(1 + random() % 300) * 60;
    const bool has_stop = random() % 5 != 0;
    const int zone = zones[random() % std::size(zones)];
    // A zone other than 0 has to be written, since a time without one is read as UTC; for zone 0
    // both spellings are tried.
    const bool with_zone = zone != 0 || random() % 2 == 0;
    const bool seconds = random() % 2 == 0;
    g.guide += "  <programme start=\"" + TimeIn(start, zone, with_zone, seconds) + "\"";
    if (has_stop) g.guide += " stop=\"" + TimeIn(stop, zone, with_zone, seconds) + "\"";
    g.guide += std::string(" channel=\"") + (on_a ? "a" : "b") + "\">\r\n    <title>" +
               std::to_string(n) + "</title>\r\n  </programme>\r\n";
    if (on_a) {
      if (keeps(start, stop, has_stop)) g.kept.insert(std::to_string(n) + "@a1");
      // Each copy is judged by its own times: with a lower end at midnight, a programme from 21:00
      // to 23:00 is dropped as a1, but as a2 it runs from 23:00 to 01:00 and stays.
      if (keeps(start + 2 * kHour, stop + 2 * kHour, has_stop)) {
        g.kept.insert(std::to_string(n) + "@a2");
      }
    } else if (keeps(start, stop, has_stop)) {
      g.kept.insert(std::to_string(n) + "@b");
    }
  }
  g.guide += "</tv>\r\n";
  return g;
}

// The programmes of `output` as "N@id".
std::set<std::string> ProgrammesOf(const std::string& output) {
  std::set<std::string> found;
  for (size_t at = output.find("<programme "); at != std::string::npos;
       at = output.find("<programme ", at + 1)) {
    // The 9 and the 7 below skip the lengths of channel=" and <title>. Neither search is checked
    // for failure, so every programme in the output must have both, as those from Generate do.
    const size_t id = output.find("channel=\"", at) + 9;
    const size_t title = output.find("<title>", at) + 7;
    found.insert(output.substr(title, output.find('<', title) - title) + "@" +
                 output.substr(id, output.find('"', id) - id));
  }
  return found;
}

TEST(MapPassWindow, KeepsWhatAModelOfTheWindowKeepsInEveryZoneAndEveryClone) {
  ChannelMap map;
  MapError error;
  ASSERT_TRUE(map.Parse("a\ta1\na\ta2\t\t+2\n", error)) << error.reason;
  // The fixed seed repeats the same rounds on every run. Windows, guides and read sizes all draw
  // from this one engine, so an added or removed draw changes all that follows.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ProgrammeRules rules;
    rules.repair = true;
    rules.windowed = true;
    // NOW anywhere in the guide's days, a window of 0 to 3 days and 0 to 2 days back.
    const int64_t now =
        kDayStart + static_cast<int64_t>(random() % (3 * 24 * 60)) * 60 - 24 * kHour;
    rules.from = now - static_cast<int64_t>(random() % 3) * 24 * kHour;
    // With 0 days both ways the two ends are equal, and only a programme with a stop that is
    // running at that moment is kept: it starts before now and ends after it.
    rules.to = round % 4 == 3 ? INT64_MAX : now + static_cast<int64_t>(random() % 4) * 24 * kHour;
    const Generated g = Generate(random, rules);

    StringSource source(g.guide, 1 + random() % 5000);
    LineEndSource lines(source);
    StringSink sink;
    LineWriter writer(sink, 4096, false);
    MapPass pass(map, false, rules);
    ASSERT_TRUE(pass.Run(lines, writer).ok());
    std::set<std::string> expected = g.kept;
    const std::set<std::string> found = ProgrammesOf(sink.bytes());
    EXPECT_EQ(found, expected);
    size_t copies = 0;
    for (size_t at = g.guide.find("channel=\"a\">"); at != std::string::npos;
         at = g.guide.find("channel=\"a\">", at + 1)) {
      // A programme on "a" counts twice because the map has two lines for that id; one on "b",
      // which the map does not name, counts once.
      copies += 2;
    }
    for (size_t at = g.guide.find("channel=\"b\">"); at != std::string::npos;
         at = g.guide.find("channel=\"b\">", at + 1)) {
      copies += 1;
    }
    // The pass counts copies left out, not programmes: if a1 is dropped and a2 kept, the count
    // rises by one.
    EXPECT_EQ(pass.counts().outside_window, copies - expected.size());

    // The same on workers, in pieces.
    StringSource again(g.guide);
    again.ReadAtToo();
    StringSink pieces;
    LineWriter piece_writer(pieces, 4096, false);
    MapCounts counts;
    // The shift gives 512, 1024, 2048 and 4096 in turn. Round % 4 == 3 also opens the window's
    // upper end, so 4096 is always tried with an unbounded window.
    ASSERT_TRUE(RunParallelMapPass(map, false, again, piece_writer,
                                   {3, size_t{1} << (9 + round % 4), nullptr, &rules}, counts)
                    .ok());
    EXPECT_EQ(pieces.bytes(), sink.bytes());
    EXPECT_EQ(counts.outside_window, pass.counts().outside_window);
  }
}

// The programme rules in a map pass, on layouts a guide may have.
struct LayoutCase {
  const char* name;
  std::string input, output;
};

TEST(MapPassRules, LeaveOutLinesWholeAndRepairOnEveryLayout) {
  ProgrammeRules rules;
  rules.repair = true;
  rules.windowed = true;
  rules.from = kDayStart;
  // These names are left out inside programmes only: in the first case the channel keeps its icon
  // while the programme loses its own, together with the whole line it stood on.
  rules.drops = {"desc", "icon"};
  const LayoutCase cases[] = {
      {"one element a line",
       "<tv>\r\n  <channel id=\"a\">\r\n    <icon src=\"c\"/>\r\n  </channel>\r\n"
       "  <programme start=\"20261225000000\" stop=\"20261225010000\" channel=\"a\">\r\n"
       "    <title>Old</title>\r\n  </programme>\r\n"
       "  <programme start=\"20261226000000\" stop=\"20261226010000\" channel=\"a\">\r\n"
       "    <title>T & U</title>\r\n    <desc>D</desc>\r\n    <icon src=\"p\"/>\r\n"
       "  </programme>\r\n</tv>\r\n",
       "<tv>\r\n  <channel id=\"a\">\r\n    <icon src=\"c\"/>\r\n  </channel>\r\n"
       "  <programme start=\"20261226000000\" stop=\"20261226010000\" channel=\"a\">\r\n"
       "    <title>T &amp; U</title>\r\n  </programme>\r\n</tv>\r\n"},
      {"a guide on one line",
       "<tv><channel id=\"a\"/><programme start=\"20261225000000\" stop=\"20261225010000\" "
       "channel=\"a\"><title>Old</title></programme><programme start=\"20261226000000\" "
       "channel=\"a\"><title>T</title><desc>D</desc></programme></tv>",
       "<tv><channel id=\"a\"/><programme start=\"20261226000000\" "
       "channel=\"a\"><title>T</title></programme></tv>\r\n"},
      {"start tags over lines, odd quotes and blanks",
       "<tv>\r\n<programme\r\n start = '20261225000000'\r\n stop='20261225010000' channel='a'>"
       "\r\n<title>Old</title></programme>\r\n<programme channel = \"a\"\r\n"
       "   start=\"20261227000000\" >\r\n<desc\r\n>D</desc\r\n>\r\n<title>T</title>\r\n"
       "</programme>\r\n</tv>\r\n",
       "<tv>\r\n<programme channel = \"a\"\r\n   start=\"20261227000000\" >\r\n"
       "<title>T</title>\r\n</programme>\r\n</tv>\r\n"},
      {"an empty programme element",
       "<tv>\r\n  <programme start=\"20261225000000\" stop=\"20261225010000\" channel=\"a\"/>\r\n"
       "  <programme start=\"20261226000000\" channel=\"a\"/>\r\n</tv>\r\n",
       "<tv>\r\n  <programme start=\"20261226000000\" channel=\"a\"/>\r\n</tv>\r\n"},
  };
  // An empty map renames and clones nothing, so the differences between input and output below do
  // not come from map lines.
  const ChannelMap map;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In chunks of 1 every tag, attribute and line end is split between reads, and the result must
    // still be the same.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(chunk);
      StringSource source(c.input, chunk);
      LineEndSource lines(source);
      StringSink sink;
      LineWriter writer(sink, 64, false);
      MapPass pass(map, false, rules);
      ASSERT_TRUE(pass.Run(lines, writer).ok());
      EXPECT_EQ(sink.bytes(), c.output);
    }
  }
}

// A programme the rules hold (no channel to leave it out by), and the word "channel" in the
// text after it: the pass meets the same tags however the blocks it is lent fall.
TEST(MapPassRules, AHeldProgrammeGivesTheSameWhereverTheBlocksEnd) {
  ProgrammeRules rules;
  rules.drops = {"desc"};
  const std::string guides[] = {
      "<programme>channel<programme channel=\"\">",
      "<tv>\n  <programme>a channel<desc>d</desc>\n  <programme channel=\"x\"/>\n</tv>\n",
  };
  for (const std::string& guide : guides) {
    // This run is the reference. The test fixes no literal output, only that every way of cutting
    // the guide gives these same bytes.
    const PassOutput whole = RunMapPass(guide, "", 4096, 4096, true, nullptr, 0, rules);
    ASSERT_TRUE(whole.status.ok());
    // A block of n bytes ends at offset n, so running from 2 to the full length puts a block end
    // at every offset from 2 on, including inside the tags and the word "channel".
    for (size_t lent = 2; lent <= guide.size(); ++lent) {
      SCOPED_TRACE(guide + ", blocks of " + std::to_string(lent));
      const PassOutput out = RunMapPass(guide, "", 4096, 4096, true, nullptr, lent, rules);
      ASSERT_TRUE(out.status.ok());
      EXPECT_EQ(out.bytes, whole.bytes);
    }
  }
}

}  // namespace
