#include "maps/fill_entries.hpp"

#include <gtest/gtest.h>

namespace {

PlaylistEntry Entry(std::string tvg_id, std::string name, std::string logo = "") {
  PlaylistEntry e;
  e.tvg_id = std::move(tvg_id);
  e.title = std::move(name);
  e.tvg_logo = std::move(logo);
  return e;
}

TEST(FillEntries, FillsEachUnmatchedIdOnceAndNoneTheGuideHas) {
  const std::vector<PlaylistEntry> entries = {
      Entry("a.tv", "A"),                  // matched
      Entry("", "News 24", "http://l/n"),  // id from its name
      Entry("x.tv", "X"),                  // its tvg-id
      Entry("", "News 24"),                // shares the name: the same channel
      Entry("a.tv", "A again"),            // an id the output has: no placeholder
      Entry("", ""),                       // nothing to name it by
  };
  std::vector<std::string> ids = {"a.tv", "", "", "", "", ""};
  const std::vector<Placeholder> filled = FillEntries(entries, ids);
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_EQ(filled[0].id, "news-24.placeholder");
  EXPECT_EQ(filled[0].name, "News 24");
  EXPECT_EQ(filled[0].logo, "http://l/n");
  EXPECT_EQ(filled[1].id, "x.tv");
  EXPECT_EQ(filled[1].name, "X");
  EXPECT_EQ(ids, (std::vector<std::string>{"a.tv", "news-24.placeholder", "x.tv",
                                           "news-24.placeholder", "", ""}));
}

// An id made from a name is one XMLTV's validators take: letters and digits, '-' between them,
// ".placeholder" after; two names that make one id get one each.
TEST(FillEntries, MakesValidIdsFromNames) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> ids;
  } cases[] = {
      {{"Local TV"}, {"local-tv.placeholder"}},
      {{"  Radio & Co!  "}, {"radio-co.placeholder"}},
      {{"Ð¢Ð 3"}, {"3.placeholder"}},
      {{"Ð¢Ð"}, {"channel.placeholder"}},
      {{"Radio & Co", "Radio Co", "radio-co"},
       {"radio-co.placeholder", "radio-co-2.placeholder", "radio-co-3.placeholder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0]);
    std::vector<PlaylistEntry> entries;
    for (const std::string& name : c.names) entries.push_back(Entry("", name));
    std::vector<std::string> ids(entries.size());
    const std::vector<Placeholder> filled = FillEntries(entries, ids);
    EXPECT_EQ(ids, c.ids);
    ASSERT_EQ(filled.size(), c.ids.size());
    for (size_t i = 0; i < filled.size(); ++i) EXPECT_EQ(filled[i].name, c.names[i]);
  }
}

}  // namespace
