#include "channel_rewrite.hpp"

#include "line_io.hpp"

namespace {

constexpr std::string_view kChannelOpen = "channel id=\"";
constexpr std::string_view kChannelRef = "channel=\"";
constexpr std::string_view kDisplayOpen = "<display-name>";
constexpr std::string_view kDisplayClose = "</display-name>";

// Index of the first occurrence of `prefix` immediately followed by `id`, or npos.
size_t FindPrefixedId(std::string_view line, std::string_view prefix, std::string_view id) {
  for (size_t at = line.find(prefix); at != std::string_view::npos;
       at = line.find(prefix, at + 1)) {
    if (line.substr(at + prefix.size()).starts_with(id)) return at;
  }
  return std::string_view::npos;
}

// Builds line[0, keep_end) + insert + line[resume, end) in `scratch`.
std::string_view Splice(std::string_view line, size_t keep_end, std::string_view insert,
                        size_t resume, std::string& scratch) {
  scratch.assign(line.data(), keep_end);
  scratch.append(insert);
  scratch.append(line.substr(resume));
  return scratch;
}

}  // namespace

std::string_view RewriteChannelId(std::string_view line, bool& in_channel, std::string_view from_id,
                                  std::string_view to_id, std::string& scratch) {
  size_t value = std::string_view::npos;  // index of the first byte after the opening quote
  if (size_t at = FindPrefixedId(line, kChannelOpen, from_id); at != std::string_view::npos) {
    in_channel = true;
    value = at + kChannelOpen.size();
  } else {
    // The line opens some other channel: what follows no longer belongs to the target.
    if (line.find(kChannelOpen) != std::string_view::npos) in_channel = false;
    if (at = FindPrefixedId(line, kChannelRef, from_id); at != std::string_view::npos) {
      value = at + kChannelRef.size();
    }
  }
  if (value == std::string_view::npos) return line;

  // The whole quoted value is replaced, not only the part that matched.
  const size_t closing_quote = line.find('"', value);
  if (closing_quote == std::string_view::npos) return line;
  return Splice(line, value, to_id, closing_quote, scratch);
}

std::string_view RewriteDisplayName(std::string_view line, bool in_channel,
                                    std::string_view display_name, std::string& scratch) {
  if (!in_channel || display_name.empty()) return line;
  const size_t open = line.find(kDisplayOpen);
  if (open == std::string_view::npos) return line;
  const size_t text = open + kDisplayOpen.size();
  const size_t close = line.find(kDisplayClose, text);
  if (close == std::string_view::npos) return line;
  return Splice(line, text, display_name, close, scratch);
}

Status RewriteLines(LineReader& reader, LineWriter& writer, const LinePassSettings& settings) {
  bool in_channel = false;
  std::string id_scratch, name_scratch;  // reused, so that no line costs an allocation
  std::string_view line;
  for (;;) {
    switch (reader.ReadLine(line)) {
      case LineReader::Result::End:
        return Status::Ok();
      case LineReader::Result::Failed:
        return reader.status();
      case LineReader::Result::Line:
        break;
    }
    line = RewriteChannelId(line, in_channel, settings.FromId, settings.ToId, id_scratch);
    line = RewriteDisplayName(line, in_channel, settings.DisplayName, name_scratch);
    if (Status s = writer.WriteLine(line); !s.ok()) return s;
  }
}
