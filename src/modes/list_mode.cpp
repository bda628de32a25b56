#include <unordered_map>

#include "modes/modes.hpp"
#include "modes/shared_steps.hpp"
#include "xmltv/guide_scan.hpp"

namespace {

// One line of the table: a channel, by its element or by its programmes.
struct Row {
  std::string id;
  size_t programmes = 0;
  std::string first_start, last_stop;
  std::string names;  // joined by " | "
};

// A field of the table: tabs and line ends would break its lines.
std::string Field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

Outcome ListChannels(const Plan& plan, FileSystem& files) {
  return RewriteGuideText(plan, files, [&](ByteSource& text, LineWriter& out) {
    // With workers, the system's copy (and any decoding) runs beside the scan.
    const std::unique_ptr<ByteSource> ahead = ReadAheadOf(plan, text);
    GuideScan scan(ahead ? *ahead : text);
    std::vector<Row> rows;
    std::unordered_map<std::string, size_t> row_of;
    GuideItem item;
    size_t last = SIZE_MAX;  // the row of the item before: a guide's programmes come by channel
    while (scan.Next(item)) {
      if (last == SIZE_MAX || item.id != rows[last].id) {
        auto [at, added] = row_of.try_emplace(item.id, rows.size());
        if (added) rows.push_back({item.id, 0, {}, {}, {}});
        last = at->second;
      }
      Row& row = rows[last];
      if (item.kind == GuideItem::Channel) {
        for (const std::string& name : item.names) {
          row.names += (row.names.empty() ? "" : " | ") + Field(name);
        }
        continue;
      }
      if (row.programmes++ == 0) row.first_start = item.start;
      if (!item.stop.empty()) row.last_stop = item.stop;
    }
    if (!scan.status().ok()) return scan.status();
    if (Status s = out.WriteText("id\tprogrammes\tfirst start\tlast stop\tdisplay names\r\n");
        !s.ok()) {
      return s;
    }
    for (const Row& row : rows) {
      const std::string line = Field(row.id) + '\t' + std::to_string(row.programmes) + '\t' +
                               Field(row.first_start) + '\t' + Field(row.last_stop) + '\t' +
                               row.names + "\r\n";
      if (Status s = out.WriteText(line); !s.ok()) return s;
    }
    return Status::Ok();
  });
}
