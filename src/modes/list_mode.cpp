#include "modes/guide_steps.hpp"
#include "modes/modes.hpp"
#include "xmltv/channel_rows.hpp"
#include "xmltv/parallel_rows.hpp"

namespace {

// A field of the table: tabs and line ends would break its lines.
std::string Field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// The table's line of a row.
std::string LineOf(const ChannelRow& row) {
  std::string names;
  for (const std::string& name : row.names) {
    names += (names.empty() ? "" : " | ") + Field(name);
  }
  return Field(row.id) + '\t' + std::to_string(row.programmes) + '\t' + Field(row.first_start) +
         '\t' + Field(row.last_stop) + '\t' + names + "\r\n";
}

}  // namespace

Outcome ListChannels(const Plan& plan, FileSystem& files) {
  return RewriteGuideText(plan, files, [&](ByteSource& text, LineWriter& out) {
    ChannelRows rows;
    // A file is scanned in pieces, by workers beside each other; anything else by one scan,
    // with the system's copy (and any decoding) beside it.
    const std::unique_ptr<ByteSource> ahead = ReadAheadOf(plan, 0, text);
    if (Status s = TallyRows(text, ahead ? *ahead : text, plan.pass_workers, kTextBlock, rows);
        !s.ok()) {
      return s;
    }
    if (Status s = out.WriteText("id\tprogrammes\tfirst start\tlast stop\tdisplay names\r\n");
        !s.ok()) {
      return s;
    }
    for (const ChannelRow& row : rows.rows()) {
      if (Status s = out.WriteText(LineOf(row)); !s.ok()) return s;
    }
    return Status::Ok();
  });
}
