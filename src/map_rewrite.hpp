// The per-line rule of a map run: every channel id and channel reference whose value is exactly
// an old id of the map gets that mapping's new id, and the first display name of a mapped
// channel gets its new name. Works on bytes and the map's escaped texts; never touches a file.
#pragma once

#include <string>
#include <string_view>

#include "channel_map.hpp"

// What a display-name element opens with; attributes may follow.
constexpr std::string_view kDisplayNameStart = "<display-name";

// What lasts across the lines of a map run.
struct MapPassState {
  // The new display name the current channel still has to give its first display-name element
  // (escaped), or empty. Set by a channel opening, used up by the next display-name element.
  std::string_view pending_display;
};

// Rewrites `line` by `map`. A value is the text between the quotes (double or single, the same
// kind closing it) after `channel id=` or `channel=`; it matches a mapping when its unescaped
// text equals the old id, and is then replaced whole. Every match of the line is replaced, left
// to right, each by its own mapping, so swaps and chains move every value exactly once. Returns
// false when nothing changed; otherwise `out` holds the new line. A caller that knows where the
// first "channel" of the line stands may pass its index as `first_channel`; npos means
// "unknown, search for it".
bool RewriteLineByMap(std::string_view line, ChannelMap& map, MapPassState& state, std::string& out,
                      size_t first_channel = std::string_view::npos);
