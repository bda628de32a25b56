// Placeholder channels and programmes, for the entries of a playlist that no guide has: a
// channel element with the entry's name (and logo), and programmes of a few hours each, titled
// with its name, back to back over the window. Pure functions over bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.hpp"

struct Placeholder {
  std::string id;    // as text, not escaped
  std::string name;  // as text
  std::string logo;  // as text; empty: none
};

// The channel elements, a line each element and child, each element indented by `indent` and
// each child by two blanks more; lines end in CR LF.
std::string PlaceholderChannels(const std::vector<Placeholder>& channels, std::string_view indent);

// The programmes of every placeholder, `hours` long each, from `from` on while they start
// before `to` (at least one) and end by the last time an XMLTV time can say, times in UTC, laid
// out as PlaceholderChannels lays out channels. They go to `write` as they are made, a few
// hundred KiB at a time; the first failure it returns ends them and is returned.
using PlaceholderWrite = std::function<Status(std::string_view)>;
Status WritePlaceholderProgrammes(const std::vector<Placeholder>& channels, int64_t from,
                                  int64_t to, int hours, std::string_view indent,
                                  const PlaceholderWrite& write);
// The same, as one text (for a few of them).
std::string PlaceholderProgrammes(const std::vector<Placeholder>& channels, int64_t from,
                                  int64_t to, int hours, std::string_view indent);

// Where the placeholders' programmes begin and end: from `now` (or the window's start, when the
// window has one) rounded down to the hour, to the window's end, or else to a week after `now`.
constexpr int64_t kPlaceholderWeek = 7 * 24 * 60 * 60;
struct PlaceholderSpan {
  int64_t from, to;
};
PlaceholderSpan PlaceholderSpanOf(int64_t now, int64_t window_from, int64_t window_to);
