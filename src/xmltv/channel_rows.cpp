/*
 * Finds the row of an item through a map from id to index, skipping the lookup while the id stays
 * the same.
 */
#include "xmltv/channel_rows.hpp"

ChannelRow& ChannelRows::RowOf(const std::string& id) {
  if (last_ == SIZE_MAX || rows_[last_].id != id) {
    // The size before the push is the index the new row gets.
    const auto [at, added] = row_of_.try_emplace(id, rows_.size());
    if (added) rows_.push_back({id, 0, {}, {}, {}});
    last_ = at->second;
  }
  return rows_[last_];
}

void ChannelRows::Take(const GuideItem& item) {
  ChannelRow& row = RowOf(item.id);
  if (item.kind == GuideItem::Channel) {
    row.names.insert(row.names.end(), item.names.begin(), item.names.end());
    return;
  }
  if (row.programmes++ == 0) row.first_start = item.start;
  if (!item.stop.empty()) row.last_stop = item.stop;
}

void ChannelRows::Append(const ChannelRows& later) {
  for (const ChannelRow& add : later.rows_) {
    ChannelRow& row = RowOf(add.id);
    // Tested before the counts are added: with 0 programmes here and 3 in `add`, the sum would
    // hide that the start is still unset.
    if (row.programmes == 0) row.first_start = add.first_start;
    row.programmes += add.programmes;
    if (!add.last_stop.empty()) row.last_stop = add.last_stop;
    row.names.insert(row.names.end(), add.names.begin(), add.names.end());
  }
}
