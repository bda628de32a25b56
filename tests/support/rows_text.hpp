// The listing's rows as text, for the tests to compare, and the rows of one scan over a whole
// guide, which the scan in pieces must always give.
#pragma once

#include <string>

#include "support/memory_stream.hpp"
#include "xmltv/channel_rows.hpp"

inline std::string RowsText(const ChannelRows& rows) {
  std::string out;
  for (const ChannelRow& row : rows.rows()) {
    out += row.id + " " + std::to_string(row.programmes) + " [" + row.first_start + "] [" +
           row.last_stop + "]";
    for (const std::string& name : row.names) out += " <" + name + ">";
    out += "\n";
  }
  return out;
}

// The rows of one scan of `guide`, and whether it read to the end.
inline ChannelRows RowsOfOneScan(const std::string& guide, bool& ok) {
  StringSource text(guide);
  GuideScan scan(text);
  ChannelRows rows;
  GuideItem item;
  while (scan.Next(item)) rows.Take(item);
  ok = scan.status().ok();
  return rows;
}
