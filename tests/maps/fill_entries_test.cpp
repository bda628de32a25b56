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
  EXPECT_EQ(filled[0].id, "News 24");
  EXPECT_EQ(filled[0].name, "News 24");
  EXPECT_EQ(filled[0].logo, "http://l/n");
  EXPECT_EQ(filled[1].id, "x.tv");
  EXPECT_EQ(filled[1].name, "X");
  EXPECT_EQ(ids, (std::vector<std::string>{"a.tv", "News 24", "x.tv", "News 24", "", ""}));
}

}  // namespace
