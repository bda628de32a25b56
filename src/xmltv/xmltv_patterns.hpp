// The byte patterns of XMLTV that the rules look for, in one place.
#pragma once

#include <string_view>

// What every channel id and channel reference begins with: a line without it cannot change an
// identifier or which channel the pass is in.
constexpr std::string_view kChannelWord = "channel";
// The single-channel patterns: a channel element's opening, and a reference to a channel.
constexpr std::string_view kChannelOpen = "channel id=\"";
constexpr std::string_view kChannelRef = "channel=\"";
// What follows "channel" in a map run's channel opening; the quote may be either kind.
constexpr std::string_view kIdAttribute = " id=";
// A bare display-name tag (the single-channel rule), and what a display-name element opens with
// when attributes may follow (the map's rule).
constexpr std::string_view kDisplayNameOpen = "<display-name>";
constexpr std::string_view kDisplayNameStart = "<display-name";
constexpr std::string_view kDisplayNameClose = "</display-name>";
