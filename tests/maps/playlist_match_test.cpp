// Matching entries to channels: each level, the one-channel rule, and the nearest names.

#include "maps/playlist_match.hpp"

#include <gtest/gtest.h>

namespace {

// The expected results below are positions in this list, so reordering it changes them. A new
// channel whose name or id resembles another can also turn a single match into an ambiguous one.
const std::vector<GuideChannel> kChannels = {
    {"bbc1.uk", {"BBC One", "BBC One HD"}},  // 0
    {"BBC2.uk", {"BBC Two"}},                // 1
    {"bbc2.uk", {"BBC Two Wales"}},          // 2
    {"itv.uk", {"ITV"}},                     // 3
    {"itv1.uk", {"ITV"}},                    // 4: a name twin of 3
    {"cnn.us", {}},                          // 5: known by its id alone
    {"a&b.tv", {"A and B"}},                 // 6
    {"bbc1.uk", {"A duplicate"}},            // 7: the same id as 0: 0 it is
};

// Levels are tried from strict to loose: the exact id, the id in its loose form, then the name.
// Bbc2.UK equals neither id exactly but has the loose form of both 1 and 2, so it is ambiguous,
// while bbc2.uk is exactly channel 2. Candidates are listed just for ambiguous results, and
// without a single channel the position is SIZE_MAX.
TEST(PlaylistMatcher, TakesTheStrongestLevelThatNamesOneChannel) {
  PlaylistMatcher matcher(kChannels);
  const struct {
    const char* name;
    PlaylistEntry entry;
    MatchLevel level;
    size_t channel;
    std::vector<size_t> candidates;
  } cases[] = {
      {"exact id", {"bbc1.uk", "", "Whatever", 1}, MatchLevel::Id, 0, {}},
      {"exact id beats its case twin", {"bbc2.uk", "", "", 1}, MatchLevel::Id, 2, {}},
      {"case twins: ambiguous", {"Bbc2.UK", "", "", 1}, MatchLevel::Ambiguous, SIZE_MAX, {1, 2}},
      {"case and blanks", {" CNN.US ", "", "", 1}, MatchLevel::IdCase, 5, {}},
      {"references read back", {"A&amp;B.tv", "", "", 1}, MatchLevel::IdCase, 6, {}},
      {"an unknown id falls to the name",
       {"bbc-one", "UK: BBC One ᴴᴰ", "", 1},
       MatchLevel::Name,
       0,
       {}},
      {"the title when there is no tvg-name", {"", "", "BBC One FHD", 1}, MatchLevel::Name, 0, {}},
      {"the id without its country suffix", {"", "", "CNN HD", 1}, MatchLevel::Name, 5, {}},
      {"name twins: ambiguous", {"", "ITV", "", 1}, MatchLevel::Ambiguous, SIZE_MAX, {3, 4}},
      {"a later duplicate id is not a channel",
       {"", "A duplicate", "", 1},
       MatchLevel::NotFound,
       SIZE_MAX,
       {}},
      {"nothing like it", {"sky.news", "Sky News", "", 1}, MatchLevel::NotFound, SIZE_MAX, {}},
      {"no name at all", {"", "", "", 1}, MatchLevel::NotFound, SIZE_MAX, {}},
  };
  // The case with an unknown id reduces its name to bbcone, as do both names of channel 0. One
  // channel reached by two of its names is still one candidate, so the match is not ambiguous.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryMatch match = matcher.Match(c.entry);
    EXPECT_EQ(match.level, c.level);
    EXPECT_EQ(match.channel, c.channel);
    EXPECT_EQ(match.channels, c.candidates);
  }
}

// A name that several channels have, of which one is of the country the entry names.
TEST(PlaylistMatcher, ACountryTheEntryNamesSettlesANameOfSeveralChannels) {
  // All three share one name key, so the country has to decide, read from the end of the id. The
  // last id has DE in the middle and ends in alt, so it does not count as German; if it did, the
  // DE cases would keep two candidates and stay ambiguous.
  const std::vector<GuideChannel> channels = {
      {"dazn1.de", {"DAZN 1"}}, {"dazn1.es", {"DAZN 1"}}, {"dazn1.DE.alt", {"DAZN 1"}}};
  PlaylistMatcher matcher(channels);
  const struct {
    const char* name;
    PlaylistEntry entry;
    MatchLevel level;
    size_t channel;
  } cases[] = {
      {"by its tag", {"", "", "DE: DAZN 1", 1}, MatchLevel::Name, 0},
      {"by a tag of another form", {"", "", "|ES| DAZN 1", 1}, MatchLevel::Name, 1},
      {"by its group-title", {"", "", "DAZN 1", 1, "DE"}, MatchLevel::Name, 0},
      {"by the group-title's tag", {"", "", "DAZN 1", 1, "ES | Sport"}, MatchLevel::Name, 1},
      {"no country", {"", "", "DAZN 1", 1}, MatchLevel::Ambiguous, SIZE_MAX},
      {"a country none of them is of", {"", "", "FR: DAZN 1", 1}, MatchLevel::Ambiguous, SIZE_MAX},
  };
  // A country narrows the candidates when it leaves one. FR fits none of them, and the result is
  // then ambiguous, not missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryMatch match = matcher.Match(c.entry);
    EXPECT_EQ(match.level, c.level);
    EXPECT_EQ(match.channel, c.channel);
  }
}

TEST(PlaylistMatcher, NearestChannelsAreTheMostAlikeFirst) {
  PlaylistMatcher matcher(kChannels);
  // The limit cuts the ranked list from its end: with 3 the order is 1, 2, 0, and with 1 the best
  // alone remains.
  EXPECT_EQ(matcher.Nearest({"", "BBC Two W", "", 1}, 3), (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(matcher.Nearest({"", "BBC Two W", "", 1}, 1), (std::vector<size_t>{1}));
  // A name too unlike every channel gives an empty list, so callers cannot count on getting as
  // many as they asked for.
  EXPECT_TRUE(matcher.Nearest({"", "Zz", "", 1}, 3).empty());
}

// Both ends are trimmed of blanks and tabs, and an id of blanks alone becomes empty.
TEST(LooseId, TrimsLowersAndReadsReferencesBack) {
  EXPECT_EQ(LooseId("  TF1.Fr \t"), "tf1.fr");
  EXPECT_EQ(LooseId("A&amp;E"), "a&e");
  EXPECT_EQ(LooseId("   "), "");
}

}  // namespace
