#include "map_rewrite.hpp"

#include <algorithm>

#include "byte_search.hpp"
#include "xml_text.hpp"
#include "xmltv_patterns.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

// The value that follows `at`, where `line[at]` must be its opening quote: [begin, end) between
// the quotes, or false when there is no quote there or no closing one on the line.
bool QuotedValue(std::string_view line, size_t at, size_t& begin, size_t& end) {
  if (at >= line.size() || (line[at] != '"' && line[at] != '\'')) return false;
  end = line.find(line[at], at + 1);
  if (end == npos) return false;
  begin = at + 1;
  return true;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool RewriteLineByMap(std::string_view line, const ChannelMap& map, MapPassState& state,
                      std::string& out, size_t first_channel) {
  size_t copied = 0;  // line[0, copied) is in `out` already, or unchanged
  bool changed = false;
  auto replace = [&](size_t begin, size_t end, std::string_view text) {
    if (!changed) out.clear();
    out.append(line.substr(copied, begin - copied));
    out.append(text);
    copied = end;
    changed = true;
  };

  size_t channel = first_channel != npos ? first_channel : Find(line, kChannelWord);
  size_t display = state.pending_display.empty() ? npos : Find(line, kDisplayNameStart);
  while (channel != npos || display != npos) {
    if (channel < display) {
      // `channel id=` opens a channel, `channel=` refers to one.
      size_t at = channel + kChannelWord.size();
      const bool opens = line.substr(at).starts_with(kIdAttribute);
      at += opens ? kIdAttribute.size() : 0;
      size_t next = channel + 1;
      size_t begin, end;
      if ((opens || (at < line.size() && line[at] == '=')) &&
          QuotedValue(line, opens ? at : at + 1, begin, end)) {
        const std::string_view value = line.substr(begin, end - begin);
        const size_t mapping =
            value.find('&') == npos ? map.Find(value) : map.Find(UnescapeXml(value));
        if (mapping != ChannelMap::npos) {
          replace(begin, end, map.NewId(mapping, line[begin - 1]));
          if (opens) state.seen[mapping] = 1;
        }
        // A new channel begins: what the last one still had to give is gone.
        if (opens) {
          state.pending_display =
              mapping == ChannelMap::npos ? std::string_view() : map.DisplayName(mapping);
          if (state.pending_display.empty()) {
            display = npos;
          } else if (display == npos) {
            display = Find(line, kDisplayNameStart, end);
          }
        }
        next = end + 1;
      }
      channel = Find(line, kChannelWord, next);
      if (display != npos && display < next) {
        display = state.pending_display.empty() ? npos : Find(line, kDisplayNameStart, next);
      }
      continue;
    }
    // A display-name element, bare or with attributes: its text gives way to the new name when
    // the element closes on this line. Either way it was the channel's first.
    const size_t name_end = display + kDisplayNameStart.size();
    if (name_end < line.size() && (line[name_end] == '>' || IsSpace(line[name_end]))) {
      const size_t open_end = line.find('>', name_end);
      const size_t close = open_end == npos || line[open_end - 1] == '/'
                               ? npos
                               : Find(line, kDisplayNameClose, open_end);
      if (close != npos) {
        replace(open_end + 1, close, state.pending_display);
        state.pending_display = std::string_view();
        display = npos;
        const size_t next = close + kDisplayNameClose.size();
        if (channel != npos && channel < next) channel = Find(line, kChannelWord, next);
        continue;
      }
      state.pending_display = std::string_view();
      display = npos;
      continue;
    }
    display = Find(line, kDisplayNameStart, display + 1);  // <display-names> or the like
  }
  if (changed) out.append(line.substr(copied));
  return changed;
}
