// The match's key index against a map of lists: the channels each key names, in the order
// added, the first alone for a key added first, wherever the table grows.
#include "maps/key_index.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<size_t> Channels(const KeyIndex& index, const std::string& key) {
  std::span<const size_t> more;
  const size_t first = index.Find(key, &more);
  if (first == KeyIndex::kNone) return {};
  std::vector<size_t> all{first};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(KeyIndex, NamesTheChannelsAddedForEachKey) {
  KeyIndex index;
  EXPECT_EQ(index.Find("a"), KeyIndex::kNone);  // empty, never grown
  index.Add("a", 3);
  index.Add("a", 3);  // the same channel again: once
  index.Add("a", 5);
  index.Add("a", 5);
  index.Add("a", 3);  // the first: never listed twice
  index.Add("a", 6);
  index.Add("a", 5);  // not the one added last: listed again
  index.Add("", 1);   // an empty key is a key
  EXPECT_TRUE(index.AddFirst("b", 7));
  EXPECT_FALSE(index.AddFirst("b", 8));
  EXPECT_FALSE(index.AddFirst("a", 9));
  EXPECT_EQ(Channels(index, "a"), (std::vector<size_t>{3, 5, 6, 5}));
  EXPECT_EQ(Channels(index, "b"), (std::vector<size_t>{7}));
  EXPECT_EQ(Channels(index, ""), (std::vector<size_t>{1}));
  EXPECT_EQ(index.Find("c"), KeyIndex::kNone);
  EXPECT_EQ(index.Find("a\0"), 3u);  // a C string: "a"
  EXPECT_EQ(index.Find(std::string("a\0", 2)), KeyIndex::kNone);
}

TEST(KeyIndex, KeepsEveryKeyAsTheTableGrows) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const size_t reserved : {size_t{0}, size_t{10}, size_t{50000}}) {
    SCOPED_TRACE("reserved " + std::to_string(reserved));
    KeyIndex index;
    index.Reserve(reserved);
    std::map<std::string, std::vector<size_t>> model;
    for (int i = 0; i < 30000; ++i) {
      const std::string key = "k" + std::to_string(random() % 12000);
      const size_t channel = random() % 4;
      index.Add(key, channel);
      std::vector<size_t>& list = model[key];
      if (list.empty() ||
          (list.front() != channel && (list.size() == 1 || list.back() != channel))) {
        list.push_back(channel);
      }
    }
    for (const auto& [key, list] : model) ASSERT_EQ(Channels(index, key), list) << key;
    EXPECT_EQ(index.Find("k12000"), KeyIndex::kNone);
  }
}

}  // namespace
