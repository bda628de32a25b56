// The listing's tally: tallies of a guide's stretches, added up, give the tally of the whole,
// wherever the guide is cut.

#include "xmltv/channel_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rows_text.hpp"

namespace {

GuideItem Channel(const std::string& id, std::vector<std::string> names) {
  return {GuideItem::Channel, id, std::move(names), {}, {}};
}

GuideItem Programme(const std::string& id, const std::string& start, const std::string& stop) {
  return {GuideItem::Programme, id, {}, start, stop};
}

TEST(ChannelRows, TalliesOfStretchesAddUpToTheWhole) {
  const std::vector<GuideItem> items = {
      Channel("a", {"A", ""}),
      Channel("b", {}),
      Programme("b", "1", "2"),
      Programme("a", "3", ""),  // no stop: the last stop stays
      Programme("a", "4", "5"),
      Channel("a", {"", "A again"}),  // a second element: its names follow
      Programme("c", "6", ""),        // programmes before their channel
      Programme("a", "7", "8"),
      Channel("c", {"C"}),
      Programme("b", "9", ""),
  };
  ChannelRows whole;
  for (const GuideItem& item : items) whole.Take(item);
  EXPECT_EQ(RowsText(whole),
            "a 3 [3] [8] <A> <> <> <A again>\n"
            "b 2 [1] [2]\n"
            "c 1 [6] [] <C>\n");
  for (size_t first = 0; first <= items.size(); ++first) {
    for (size_t second = first; second <= items.size(); ++second) {
      SCOPED_TRACE("cut before " + std::to_string(first) + " and " + std::to_string(second));
      ChannelRows head, middle, tail;
      for (size_t i = 0; i < items.size(); ++i) {
        (i < first ? head : i < second ? middle : tail).Take(items[i]);
      }
      head.Append(middle);
      head.Append(tail);
      EXPECT_EQ(RowsText(head), RowsText(whole));
    }
  }
}

}  // namespace
