/*
 * Plays guides' programmes and channel elements through MergeRules, with no streams or XML, and
 * checks the verdict on each. A lower guide number ranks higher. Verdicts depend on what the same
 * MergeRules object took before, so the order of calls is part of each test. The table-driven test
 * gives each case its own object, while the others build up one object's state by hand and also
 * check the count of times that could not be compared.
 */
#include "merge/merge_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Verdict = MergeRules::Verdict;

// One programme offered to the rules and the verdict expected. Times stay as text because reading
// them is under test too; an empty stop means the programme gives none.
struct Step {
  size_t guide;
  std::string channel, start, stop;
  Verdict want;
};

// Steps share the caller's rules, so a later verdict rests on the programmes taken before it.
void Play(MergeRules& rules, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": guide " + std::to_string(s.guide) + " " +
                 s.channel + " " + s.start + " - " + s.stop);
    // A wrong verdict does not end the run, so later mismatches may only follow from the first one
    // reported.
    EXPECT_EQ(rules.TakeProgramme(s.guide, s.channel, s.start, s.stop), s.want);
  }
}

// A repeat is the same channel and start instant, whatever the stop: 00:00 +0100 is 23:00 +0000
// the day before, so a programme at 23:00 +0000 is Repeated though it ends at 23:30, not 24:00.
// Repeated wins over Overlapping where both would fit. A start that cannot be read matches
// nothing, so "soon" is kept twice.
TEST(MergeRules, LowerGuidesFillOnlyTheGapsOfAChannelAHigherOneBrought) {
  struct Case {
    const char* name;
    // Order matters within a case: in the last one 05:00 to 12:00 comes after the gaps at 07:00
    // and 09:00 are filled, and still overlaps.
    std::vector<Step> steps;
  } cases[] = {
      {"a gap is filled, an overlap is not",
       {{0, "a", "20260101060000", "20260101070000", Verdict::Keep},
        {0, "a", "20260101080000", "20260101090000", Verdict::Keep},
        {1, "a", "20260101070000", "20260101080000", Verdict::Keep},  // exactly the gap
        {1, "a", "20260101083000", "20260101093000", Verdict::Overlapping},
        {1, "a", "20260101090000", "20260101100000", Verdict::Keep}}},  // touches the end
      {"an instant in another zone is the same instant",
       {{0, "a", "20260101000000 +0100", "20260101010000 +0100", Verdict::Keep},
        {1, "a", "20251231230000 +0000", "20251231233000 +0000", Verdict::Repeated},
        {1, "a", "20251231232959 +0000", "20251231235900 +0000", Verdict::Overlapping},
        {1, "a", "20260101000000 +0000", "20260101003000 +0000", Verdict::Keep}}},
      {"a programme without a stop covers its start alone",
       {{0, "a", "20260101060000", "", Verdict::Keep},
        {1, "a", "20260101050000", "20260101060000", Verdict::Keep},  // ends at it
        {1, "a", "20260101055959", "20260101060001", Verdict::Overlapping},
        {1, "a", "20260101060001", "20260101070000", Verdict::Keep}}},
      {"a stop no later than the start is its start alone",
       {{0, "a", "20260101060000", "20260101050000", Verdict::Keep},
        {1, "a", "20260101060001", "20260101070000", Verdict::Keep}}},
      {"repeats go from any guide, the channel's own first",
       {{0, "a", "20260101060000", "20260101070000", Verdict::Keep},
        {0, "a", "20260101060000", "20260101063000", Verdict::Repeated},
        {0, "a", "20260101063000", "20260101073000", Verdict::Keep},  // its own overlap stays
        {1, "a", "20260101060000", "20260101070000", Verdict::Repeated}}},
      {"each channel has its own times",
       {{0, "a", "20260101060000", "20260101070000", Verdict::Keep},
        {1, "b", "20260101060000", "20260101070000", Verdict::Keep},
        {1, "b", "20260101063000", "20260101073000", Verdict::Keep},  // b is guide 1's own
        {2, "b", "20260101064500", "20260101080000", Verdict::Overlapping}}},
      {"times that are no XMLTV times keep the programme",
       {{0, "a", "20260101060000", "20260101070000", Verdict::Keep},
        {1, "a", "soon", "20260101070000", Verdict::Keep},
        {1, "a", "soon", "", Verdict::Keep},
        {1, "a", "20260101063000", "later", Verdict::Overlapping},  // its start alone
        {1, "a", "20260101070000", "later", Verdict::Keep}}},
      {"spans that join make one, and a filler between two spans is checked against both",
       {{0, "a", "20260101100000", "20260101110000", Verdict::Keep},
        {0, "a", "20260101060000", "20260101070000", Verdict::Keep},  // out of order
        {0, "a", "20260101080000", "20260101090000", Verdict::Keep},
        {1, "a", "20260101070000", "20260101080000", Verdict::Keep},
        {1, "a", "20260101065959", "20260101070001", Verdict::Overlapping},
        {1, "a", "20260101090000", "20260101100000", Verdict::Keep},
        {1, "a", "20260101050000", "20260101120000", Verdict::Overlapping},
        {1, "a", "20260101110000", "20260101113000", Verdict::Keep}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, since the cases reuse channel a and the same hours; kept times would
    // turn later Keeps into Repeated.
    MergeRules rules;
    Play(rules, c.steps);
  }
}

TEST(MergeRules, AChannelComesFromTheHighestGuideWithItsElementOrAProgramme) {
  MergeRules rules;
  // Channel sections first: guide 0 has a, guide 1 has a and b.
  EXPECT_TRUE(rules.TakeChannel(0, "a"));
  // Guide 0's element of a was taken first, so this one is refused.
  EXPECT_FALSE(rules.TakeChannel(1, "a"));
  // Taking b's element does not settle whose programmes lead: guide 0's programme of b below still
  // makes guide 1 a filler there.
  EXPECT_TRUE(rules.TakeChannel(1, "b"));
  // Guide 0 has programmes of b but no element: b is guide 0's, guide 1 fills its gaps.
  Play(rules, {{0, "b", "20260101060000", "20260101070000", Verdict::Keep},
               {1, "b", "20260101063000", "20260101073000", Verdict::Overlapping},
               {1, "a", "20260101063000", "20260101073000", Verdict::Keep},
               // c appears first in guide 1, among its programmes: it is guide 1's.
               {1, "c", "20260101060000", "20260101070000", Verdict::Keep},
               {1, "c", "20260101063000", "20260101073000", Verdict::Keep},
               {2, "c", "20260101064500", "20260101080000", Verdict::Overlapping}});
  // A late element of a channel written before is not written again.
  EXPECT_FALSE(rules.TakeChannel(2, "b"));
  // No guide gave d before, so even the lowest guide's element, coming after programmes, is taken.
  EXPECT_TRUE(rules.TakeChannel(2, "d"));
  // The times above all read as XMLTV times, so nothing is counted.
  EXPECT_EQ(rules.not_comparable(), 0u);
}

TEST(MergeRules, CountsTheTimesItCouldNotCompare) {
  MergeRules rules;
  // Only the count matters here, so the verdicts are dropped.
  rules.TakeProgramme(0, "a", "soon", "");
  rules.TakeProgramme(0, "a", "20260101060000", "later");
  rules.TakeProgramme(0, "a", "2026", "2027");
  EXPECT_EQ(rules.not_comparable(), 3u);  // a start, a stop, and a start: its stop is not read
}

}  // namespace
