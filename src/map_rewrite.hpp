// The per-line rule of a map run: every channel id and channel reference whose value is exactly
// an old id of the map gets that mapping's new id, and the first display name of a mapped
// channel gets its new name. Works on bytes and the map's escaped texts; never touches a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "channel_map.hpp"
#include "line_pass.hpp"

// What lasts across the lines of a map run.
struct MapPassState {
  explicit MapPassState(const ChannelMap& map) : seen(map.size(), 0) {}
  // The new display name the current channel still has to give its first display-name element
  // (escaped), or empty. Set by a channel opening, used up by the next display-name element.
  std::string_view pending_display;
  // By mapping: 1 once the guide showed a channel element with its old id.
  std::vector<uint8_t> seen;
};

// Rewrites `line` by `map`. A value is the text between the quotes (double or single, the same
// kind closing it) after `channel id=` or `channel=`; it matches a mapping when its unescaped
// text equals the old id, and is then replaced whole. Every match of the line is replaced, left
// to right, each by its own mapping, so swaps and chains move every value exactly once. Returns
// false when nothing changed; otherwise `out` holds the new line. A channel opening with an old id
// is noted in `state.seen`. A caller that knows where the
// first "channel" of the line stands may pass its index as `first_channel`; npos means
// "unknown, search for it".
bool RewriteLineByMap(std::string_view line, const ChannelMap& map, MapPassState& state,
                      std::string& out, size_t first_channel = std::string_view::npos);

// The map mode as a rule of the line pass. What it counted is the run's result: SeenCount().
class MapRule {
 public:
  explicit MapRule(const ChannelMap& map) : map_(map), state_(map) {}

  std::string_view Watch() const {
    return state_.pending_display.empty() ? std::string_view() : kDisplayNameStart;
  }

  LineAction Apply(PassLine& line) {
    if (RewriteLineByMap(line.text(), map_, state_, changed_, line.first_channel())) {
      line.Replace(changed_);
    }
    return LineAction::Keep;
  }

  // How many mappings had a channel element in the guide.
  size_t SeenCount() const {
    return static_cast<size_t>(std::count(state_.seen.begin(), state_.seen.end(), 1));
  }

 private:
  const ChannelMap& map_;
  MapPassState state_;
  std::string changed_;
};
