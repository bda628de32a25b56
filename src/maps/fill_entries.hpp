// Which entries of a playlist a fit fills with placeholders: those no guide matched. Each gets
// the id its tvg-id gives, else one made from its name that XMLTV's validators take
// ("local-tv.placeholder"); entries that come to one id make one channel, and an id the output
// has already makes none. Works on the parsed entries; never reads a file.
#pragma once

#include <string>
#include <vector>

#include "maps/playlist.hpp"
#include "xmltv/placeholder_text.hpp"

// The placeholders, in playlist order; `output_ids` (by entry: the id of its channel in the guide
// written, empty for an entry not matched) gains the id of each entry filled.
std::vector<Placeholder> FillEntries(const std::vector<PlaylistEntry>& entries,
                                     std::vector<std::string>& output_ids);
