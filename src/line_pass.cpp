#include "line_pass.hpp"

#include <algorithm>

#include "byte_search.hpp"
#include "channel_rewrite.hpp"
#include "map_rewrite.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

// A line without "channel" leaves every identifier and the channel state alone, and one without
// `display` (when not empty) the display name: every line of the block before the next of these
// goes out unchanged, in one loop. The search runs over the block, not line by line. Returns
// where that "channel" stands in the block, or null.
inline Status CopyUnchangedLines(LineReader& reader, LineWriter& writer, std::string_view display,
                                 const char*& next_channel) {
  next_channel = nullptr;
  const std::string_view ahead = reader.Unread();
  if (ahead.empty()) return Status::Ok();
  const size_t channel = Find(ahead, kChannelWord);
  size_t mark = channel == npos ? ahead.size() : channel;
  if (!display.empty()) mark = std::min(mark, Find(ahead.substr(0, mark), display));
  next_channel = channel == npos ? nullptr : ahead.data() + channel;
  return reader.CopyLinesBefore(ahead.data() + mark, writer);
}

// Reads the next line into `line`; false at the end of the input or on a failure, which
// `status` then holds.
inline bool NextLine(LineReader& reader, std::string_view& line, Status& status) {
  switch (reader.ReadLine(line)) {
    case LineReader::Result::Line:
      return true;
    case LineReader::Result::End:
      status = Status::Ok();
      return false;
    case LineReader::Result::Failed:
      break;
  }
  status = reader.status();
  return false;
}

// Where the line's first "channel" stands, when the search ahead found it in this line; npos
// when it did not look there.
inline size_t FirstChannel(std::string_view line, const char* next_channel) {
  if (next_channel != nullptr && next_channel >= line.data() &&
      next_channel < line.data() + line.size()) {
    return static_cast<size_t>(next_channel - line.data());
  }
  return npos;
}

}  // namespace

Status RewriteLines(LineReader& reader, LineWriter& writer, const LinePassSettings& settings) {
  bool in_channel = false;
  std::string_view line;
  for (;;) {
    const char* next_channel;
    const bool watch_display = in_channel && !settings.DisplayName.empty();
    if (Status s = CopyUnchangedLines(
            reader, writer, watch_display ? kDisplayNameOpen : std::string_view(), next_channel);
        !s.ok()) {
      return s;
    }

    if (Status s; !NextLine(reader, line, s)) return s;
    const size_t first_channel = FirstChannel(line, next_channel);
    // Changes are made in the reader's own buffer: a line is never copied whole to be changed.
    if (auto s =
            FindChannelIdSplice(line, in_channel, settings.FromId, settings.ToId, first_channel)) {
      if (!reader.EditLine(s->begin, s->end, s->text, line)) return reader.status();
    }
    if (in_channel && !settings.DisplayName.empty()) {
      if (auto s = FindDisplayNameSplice(line, in_channel, settings.DisplayName)) {
        if (!reader.EditLine(s->begin, s->end, s->text, line)) return reader.status();
      }
    }
    if (Status s = writer.WriteLine(line); !s.ok()) return s;
  }
}

Status RewriteLinesByMap(LineReader& reader, LineWriter& writer, ChannelMap& map) {
  MapPassState state;
  std::string changed;
  std::string_view line;
  for (;;) {
    const char* next_channel;
    if (Status s = CopyUnchangedLines(
            reader, writer, state.pending_display.empty() ? std::string_view() : kDisplayNameStart,
            next_channel);
        !s.ok()) {
      return s;
    }
    if (Status s; !NextLine(reader, line, s)) return s;
    if (RewriteLineByMap(line, map, state, changed, FirstChannel(line, next_channel))) {
      line = changed;
    }
    if (Status s = writer.WriteLine(line); !s.ok()) return s;
  }
}
