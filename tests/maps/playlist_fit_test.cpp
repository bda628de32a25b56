// The map a fit makes: lines for matched entries, clones, names for entries without tvg-id, the
// user's corrections, comments for what did not match, and channels met late.

#include "maps/playlist_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

const std::vector<GuideChannel> kChannels = {
    {"bbc1.uk", {"BBC One"}},
    {"itv.uk", {"ITV"}},
    {"itv1.uk", {"ITV"}},
    {"cnn.us", {"CNN International"}},
};

// The map's lines without its comments.
std::string Lines(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (text[at] != '#') out += text.substr(at, end + 1 - at);
    at = end + 1;
  }
  return out;
}

TEST(PlaylistFit, WritesALineForEachMatchAndCommentsForTheRest) {
  const std::vector<PlaylistEntry> entries = {
      {"bbc1.uk", "", "BBC One", 1},        // by id: kept as it is
      {"bbc-one-hd", "", "BBC One HD", 3},  // by name: a clone with its own id
      {"bbc1.uk", "", "BBC One again", 5},  // the same pair: written once
      {"", "", "CNN HD", 7},                // no tvg-id: the guide's id, the entry's name
      {"", "", "ITV", 9},                   // ambiguous
      {"sky", "", "Sky News", 11},          // not in the guide
  };
  PlaylistFit fit(entries, nullptr);
  const std::string text = fit.MapText(kChannels, true);
  EXPECT_EQ(Lines(text), "bbc1.uk\tbbc1.uk\nbbc1.uk\tbbc-one-hd\ncnn.us\tcnn.us\tCNN HD\n");
  EXPECT_NE(text.find("# ambiguous: ITV: itv.uk (ITV), itv1.uk (ITV)\n"), std::string::npos);
  EXPECT_NE(text.find("# not in the guide: Sky News (tvg-id sky)\n"), std::string::npos);
  const FitCounts& counts = fit.counts();
  EXPECT_EQ(counts.entries, 6u);
  EXPECT_EQ(counts.by_id, 2u);
  EXPECT_EQ(counts.by_name, 2u);
  EXPECT_EQ(counts.Matched(), 4u);
  EXPECT_EQ(counts.ambiguous, (std::vector<std::string>{"ITV"}));
  EXPECT_EQ(counts.missing, (std::vector<std::string>{"Sky News"}));
  // Without explaining, the same lines and no comments past the heading.
  PlaylistFit quiet(entries, nullptr);
  EXPECT_EQ(quiet.MapText(kChannels, false).find("# ambiguous"), std::string::npos);
  // A map can hold what it wrote.
  ChannelMap map;
  MapError error;
  EXPECT_TRUE(map.Parse(text, error)) << error.reason;
}

TEST(PlaylistFit, NearestChannelsAreSuggestedNeverApplied) {
  const std::vector<PlaylistEntry> entries = {{"cnn", "", "CNN Internationl", 1}};
  PlaylistFit fit(entries, nullptr);
  const std::string text = fit.MapText(kChannels, true);
  EXPECT_EQ(Lines(text), "");
  EXPECT_NE(text.find("# not in the guide: CNN Internationl (tvg-id cnn); nearest: cnn.us (CNN "
                      "International)\n"),
            std::string::npos);
}

TEST(PlaylistFit, TheUsersCorrectionsWinForTheIdsTheyName) {
  ChannelMap corrections;
  MapError error;
  ASSERT_TRUE(
      corrections.Parse("# mine\nitv1.uk\titv\tITV 1\t+1\ngone.uk\tsky\nitv.uk\tother\n", error));
  const std::vector<PlaylistEntry> entries = {
      {"itv", "", "ITV", 1},       // ambiguous alone; the map says which
      {"sky", "", "Sky News", 2},  // the map's old id is not in the guide: matched as ever
      {"itv.uk", "", "ITV", 3},    // by id; the map's line for "other" is not asked for
      {"", "", "ITV 1", 4},        // no tvg-id: nothing to correct; by the id's name
  };
  PlaylistFit fit(entries, &corrections);
  EXPECT_EQ(Lines(fit.MapText(kChannels, false)),
            "itv1.uk\titv\tITV 1\t+1\nitv.uk\titv.uk\nitv1.uk\titv1.uk\tITV 1\n");
  EXPECT_EQ(fit.counts().by_map, 1u);
  EXPECT_EQ(fit.counts().by_name, 1u);
  EXPECT_EQ(fit.counts().by_id, 1u);
  EXPECT_EQ(fit.counts().missing, (std::vector<std::string>{"Sky News"}));
}

TEST(PlaylistFit, ALateChannelTakesTheEntriesNotFoundSoFar) {
  const std::vector<PlaylistEntry> entries = {
      {"bbc1.uk", "", "BBC One", 1},
      {"SKY.uk", "", "Sky", 2},
      {"", "", "Sky HD", 3},
      {"news", "", "News", 4},
  };
  PlaylistFit fit(entries, nullptr);
  EXPECT_NE(fit.MapText(kChannels, true).find("# not in the guide: Sky (tvg-id SKY.uk)"),
            std::string::npos);
  EXPECT_EQ(fit.counts().missing.size(), 3u);
  EXPECT_EQ(fit.LateChannel("sky.uk"), "sky.uk\tSKY.uk\nsky.uk\tsky.uk\tSky HD\n");
  // In the map's text the late lines stand where the entries' comments stood.
  const std::string text = fit.Text();
  EXPECT_EQ(text.find("# not in the guide: Sky"), std::string::npos) << text;
  EXPECT_NE(
      text.find("bbc1.uk\tbbc1.uk\nsky.uk\tSKY.uk\nsky.uk\tsky.uk\tSky HD\n# not in the guide: "
                "News"),
      std::string::npos)
      << text;
  EXPECT_EQ(fit.counts().by_case, 1u);
  EXPECT_EQ(fit.counts().by_name, 1u);
  EXPECT_EQ(fit.counts().missing, (std::vector<std::string>{"News"}));
  EXPECT_EQ(fit.LateChannel("sky.uk"), "");  // taken already
  EXPECT_EQ(fit.LateChannel("weather"), "");
}

TEST(PlaylistFit, OneIdGivenToDifferentChannelsIsAmbiguousForEveryEntry) {
  const std::vector<PlaylistEntry> entries = {
      {"same", "", "BBC One", 1},  // by name: bbc1.uk
      {"same", "", "CNN", 2},      // by the id's name: cnn.us
      {"same", "", "BBC One", 3},  // bbc1.uk again: ambiguous with the rest
      {"", "", "BBC One", 4},      // the guide's own id: no other channel takes it
      {"bbc1.uk", "", "CNN", 5},   // by id, to the same channel and id: one line
  };
  PlaylistFit fit(entries, nullptr);
  const std::string text = fit.MapText(kChannels, true);
  EXPECT_EQ(Lines(text), "bbc1.uk\tbbc1.uk\tBBC One\n");
  EXPECT_NE(text.find("# ambiguous: BBC One (tvg-id same): bbc1.uk (BBC One), cnn.us (CNN "
                      "International)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(fit.counts().ambiguous, (std::vector<std::string>{"BBC One", "CNN", "BBC One"}));
  EXPECT_EQ(fit.counts().Matched(), 2u);
}

// Playlists made at random from a few names and ids, in every order, with clones, entries
// without tvg-id and corrections: the map a fit writes can always be read, and fed back as the
// corrections of the next fit it gives the same lines again.
TEST(PlaylistFit, TheWrittenMapFedBackAlwaysWorksAndGivesTheSameMap) {
  const std::vector<GuideChannel> channels = {
      {"bbc1.uk", {"BBC One"}}, {"bbc2.uk", {"BBC Two"}}, {"itv.uk", {"ITV"}},
      {"itv1.uk", {"ITV"}},     {"cnn.us", {"CNN"}},      {"sky.uk", {"Sky News"}},
  };
  const std::vector<std::string> ids = {"",       "",    "bbc1.uk", "bbc1.hd", "BBC2.UK",
                                        "itv.uk", "cnn", "same",    "sky.uk",  "x"};
  const std::vector<std::string> names = {"BBC One", "BBC Two HD", "ITV",
                                          "CNN",     "Sky News",   "Nothing"};
  std::mt19937 random(20261225);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::vector<PlaylistEntry> entries;
    const size_t count = 1 + random() % 8;
    for (size_t e = 0; e < count; ++e) {
      entries.push_back({ids[random() % ids.size()], "", names[random() % names.size()], e + 1});
    }
    PlaylistFit first(entries, nullptr);
    const std::string written = first.MapText(channels, true);
    ChannelMap map;
    MapError error;
    ASSERT_TRUE(map.Parse(written, error)) << written << error.reason;
    // The user corrects a line now and then: its new id moves to another channel.
    std::string corrected = written;
    if (round % 3 == 0 && corrected.find("bbc1.uk\t") != std::string::npos) {
      corrected.replace(corrected.find("bbc1.uk\t"), 8, "bbc2.uk\t");
    }
    ChannelMap corrections;
    ASSERT_TRUE(corrections.Parse(corrected, error)) << corrected << error.reason;
    PlaylistFit again(entries, &corrections);
    const std::string next = again.MapText(channels, true);
    ASSERT_TRUE(map.Parse(next, error)) << corrected << "\n--\n" << next << error.reason;
    // Fed back once more, the map stays as it is.
    ChannelMap settled;
    ASSERT_TRUE(settled.Parse(next, error));
    PlaylistFit last(entries, &settled);
    std::string lines = Lines(last.MapText(channels, true)), before = Lines(next);
    std::vector<std::string> a, b;
    for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
      a.push_back(lines.substr(at, lines.find('\n', at) - at));
    }
    for (size_t at = 0; at < before.size(); at = before.find('\n', at) + 1) {
      b.push_back(before.substr(at, before.find('\n', at) - at));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << next;
  }
}

// An entry's tvg-shift moves its channel's times in the guide, as a map line's fourth field does;
// one that is no number of hours within 48 is left alone and counted.
TEST(PlaylistFit, AnEntrysTvgShiftBecomesItsLinesShift) {
  std::vector<PlaylistEntry> entries = {
      {"bbc1.uk", "", "BBC One", 1},
      {"bbc-one-plus1", "", "BBC One", 3},
      {"", "", "CNN International", 5},
      {"itv-east", "", "ITV", 7},
      {"cnn-zero", "", "CNN International", 9},
  };
  entries[1].tvg_shift = "+1";
  entries[2].tvg_shift = "-1.5";
  entries[3].tvg_shift = "one hour";  // ambiguous anyway: not counted
  entries[4].tvg_shift = "soon";
  PlaylistFit fit(entries, nullptr);
  EXPECT_EQ(Lines(fit.MapText(kChannels, false)),
            "bbc1.uk\tbbc1.uk\n"
            "bbc1.uk\tbbc-one-plus1\t\t+1\n"
            "cnn.us\tcnn.us\tCNN International\t-1:30\n"
            "cnn.us\tcnn-zero\n");
  EXPECT_EQ(fit.counts().bad_shifts, 1u);
  ChannelMap map;
  MapError error;
  EXPECT_TRUE(map.Parse(fit.Text(), error)) << error.line << ": " << error.reason;
}

}  // namespace
