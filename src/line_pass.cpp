#include "line_pass.hpp"

#include <algorithm>

#include "byte_search.hpp"
#include "channel_rewrite.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

Status RewriteLines(LineReader& reader, LineWriter& writer, const LinePassSettings& settings) {
  bool in_channel = false;
  std::string_view line;
  for (;;) {
    // A line without "channel" leaves the identifier and InChannel alone, and one without
    // "<display-name>" the display name: every line before the next of these in the block goes
    // out unchanged, in one loop. The search runs over the block, not line by line.
    const std::string_view ahead = reader.Unread();
    const char* next_channel = nullptr;
    if (!ahead.empty()) {
      const size_t channel = Find(ahead, kChannelWord);
      size_t mark = channel == npos ? ahead.size() : channel;
      if (in_channel && !settings.DisplayName.empty()) {
        mark = std::min(mark, Find(ahead.substr(0, mark), kDisplayNameOpen));
      }
      next_channel = channel == npos ? nullptr : ahead.data() + channel;
      if (Status s = reader.CopyLinesBefore(ahead.data() + mark, writer); !s.ok()) return s;
    }

    switch (reader.ReadLine(line)) {
      case LineReader::Result::End:
        return Status::Ok();
      case LineReader::Result::Failed:
        return reader.status();
      case LineReader::Result::Line:
        break;
    }
    // Where the line's first "channel" stands, when the search ahead found it in this line.
    size_t first_channel = npos;
    if (next_channel != nullptr && next_channel >= line.data() &&
        next_channel < line.data() + line.size()) {
      first_channel = static_cast<size_t>(next_channel - line.data());
    }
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
