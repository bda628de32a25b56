/*
 * Checks how time shifts are read and applied to guide times written as digits, with an optional
 * tail such as a zone offset. ParseTimeShift turns a signed text into minutes, the unit ShiftTime
 * then adds to a time. IsShortTime sorts out times that lack digits from texts that are no time.
 * The tests are tables of cases and share no state.
 */
#include "maps/time_shift.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sign is required and covers both parts, so -0:45 is -45. Minutes after the colon need
// exactly two digits below 60, and the limit is on the sum: +48:01 would be 2881 and is refused.
TEST(ParseTimeShift, TakesSignedHoursAndMinutesUpTo48Hours) {
  struct Case {
    std::string text;
    bool ok;
    int minutes;
  } cases[] = {
      {"+1", true, 60},     {"-1", true, -60},    {"+0", true, 0},         {"+1:30", true, 90},
      {"-0:45", true, -45}, {"+48", true, 2880},  {"-48:00", true, -2880}, {"+48:01", false, 0},
      {"+49", false, 0},    {"1", false, 0},      {"+", false, 0},         {"+1:5", false, 0},
      {"+1:60", false, 0},  {"+1h", false, 0},    {"+ 1", false, 0},       {"", false, 0},
      {"+100", false, 0},   {"+1:300", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int minutes = 12345;
    EXPECT_EQ(ParseTimeShift(c.text, minutes), c.ok);
    if (c.ok) {
      EXPECT_EQ(minutes, c.minutes);
    }
  }
}

// Only the first twelve digits move; seconds, offset and any other tail are copied as they stand,
// and the offset plays no part in the sum. 23:30 on 28 February 2024 plus 60 minutes passes
// midnight and becomes 00:30 on the 29th.
TEST(ShiftTime, CarriesThroughDaysMonthsYearsAndLeapDaysAndKeepsTheRest) {
  struct Case {
    std::string time;
    int minutes;
    std::string want;  // empty: not shifted
  } cases[] = {
      {"20261222180000 +0000", 60, "20261222190000 +0000"},
      {"20261231233000 +0100", 60, "20270101003000 +0100"},
      {"20270101003000", -60, "20261231233000"},
      {"202402282330", 60, "202402290030"},  // a leap year
      {"202302282330", 60, "202303010030"},
      {"210002282330", 60, "210003010030"},  // 2100 is no leap year
      {"200002282330", 60, "200002290030"},  // 2000 is
      {"202403010000", -1, "202402292359"},
      {"20260115120000", 48 * 60, "20260117120000"},
      {"20260101100000 +0200", -600, "20260101000000 +0200"},  // to the day's first minute
      {"202601012300", 59, "202601012359"},                    // and its last
      {"202601012330", 30, "202601020000"},                    // one more is the next day
      {"202601010000", 0, "202601010000"},
      {"20260331230000 -0500", 90, "20260401003000 -0500"},
      {"202601011200xyz", 0, "202601011200xyz"},
      {"20260101120", 60, ""},   // shorter than YYYYMMDDhhmm
      {"2026010112a0", 60, ""},  // not digits
      {"202602301200", 60, ""},  // no such day
      {"202613011200", 60, ""},  // no such month
      {"", 60, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time + " by " + std::to_string(c.minutes));
    // A refused time must leave the output untouched, which this marker shows.
    std::string out = "unchanged";
    EXPECT_EQ(ShiftTime(c.time, c.minutes, out), !c.want.empty());
    EXPECT_EQ(out, c.want.empty() ? "unchanged" : c.want);
  }
}

// A short time is one whose digits stop early, with or without an offset after them; the empty
// text counts too. A time of full length with month 13 is wrong rather than short.
TEST(IsShortTime, TellsAShortTimeFromOneThatIsNoXmltvTime) {
  const struct {
    const char* time;
    bool is_short;
  } cases[] = {
      {"", true},
      {"1", true},
      {"20261224", true},
      {"2026122406 +0000", true},
      {"2026-12-24 06:00", false},
      {"20261324060000 +0000", false},  // no month 13
      {"tomorrow", false},
      {"2026122406x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(IsShortTime(c.time), c.is_short);
  }
}

}  // namespace
