// The listing's table, tallied from a guide's items: a row a channel id, in the order the ids
// first come, by its channel element or by its programmes. Tallies of stretches of a guide, one
// after the other, add up to the tally of the whole, as the listing in pieces needs.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "xmltv/guide_scan.hpp"

struct ChannelRow {
  std::string id;
  size_t programmes = 0;
  std::string first_start;         // of its first programme
  std::string last_stop;           // the last stop its programmes give
  std::vector<std::string> names;  // its channel elements' display names, in order
};

class ChannelRows {
 public:
  void Take(const GuideItem& item);
  // Adds the tally of the text that follows this one's.
  void Append(const ChannelRows& later);
  const std::vector<ChannelRow>& rows() const { return rows_; }

 private:
  ChannelRow& RowOf(const std::string& id);

  std::vector<ChannelRow> rows_;
  std::unordered_map<std::string, size_t> row_of_;
  size_t last_ = SIZE_MAX;  // the row taken last: a guide's programmes come by channel
};
