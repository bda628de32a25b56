// Placeholder channels and programmes, for the entries of a playlist that no guide has: a
// channel element with the entry's name (and logo), and programmes of a few hours each, titled
// with its name, back to back over the span the guide covers. Pure functions over bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Placeholder {
  std::string id;    // as text, not escaped
  std::string name;  // as text
  std::string logo;  // as text; empty: none
};

// The channel elements, a line each element and child, each element indented by `indent` and
// each child by two blanks more; lines end in CR LF.
std::string PlaceholderChannels(const std::vector<Placeholder>& channels, std::string_view indent);

// The programmes of every placeholder, `hours` long each, from `from` on while they start
// before `to` (at least one), times in UTC, laid out as PlaceholderChannels lays out channels.
std::string PlaceholderProgrammes(const std::vector<Placeholder>& channels, int64_t from,
                                  int64_t to, int hours, std::string_view indent);

// Where the placeholders' programmes begin and end: from `now` (or the window's start, when the
// window has one) rounded down to the hour, to the window's end or else `latest_stop` (the
// latest stop of the guide; none: INT64_MIN) rounded up to the hour.
struct PlaceholderSpan {
  int64_t from, to;
};
PlaceholderSpan PlaceholderSpanOf(int64_t now, int64_t window_from, int64_t window_to,
                                  int64_t latest_stop);
