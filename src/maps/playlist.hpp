// A playlist as the player reads it: an extended M3U file (#EXTM3U, then an #EXTINF line of
// attributes and a title before each stream). Only what matching a guide needs is kept: the
// entries' tvg-id, tvg-name and title, in order. It parses; it never reads a file itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PlaylistEntry {
  std::string tvg_id;            // as written, perhaps empty
  std::string tvg_name;          // as written, perhaps empty
  std::string title;             // the text after the attributes' comma, blanks around it trimmed
  size_t line = 0;               // 1-based, of its #EXTINF line
  std::string group_title = {};  // as written, perhaps empty
  std::string tvg_shift = {};    // as written, perhaps empty: hours the player shifts it by
  std::string tvg_logo = {};     // as written, perhaps empty
  // Where, in the text parsed, its #EXTINF line's duration ends, and its tvg-id's value stands
  // (between its quotes, if any); id_end == 0: it has no tvg-id attribute.
  size_t duration_end = 0, id_begin = 0, id_end = 0;
  // The name matching goes by: tvg-name, else the title.
  const std::string& Name() const { return tvg_name.empty() ? title : tvg_name; }
};

// The largest playlist the tool reads (tens of thousands of entries fit in a few MiB).
constexpr size_t kLargestPlaylist = size_t{64} << 20;

// A tvg-shift's hours ("2", "-1", "+1.5", "-0.25") in minutes: false for anything else, for a
// part of a minute, or for more than 48 hours either way.
bool ParseTvgShift(std::string_view text, int& minutes);

// The playlist `text` (as read, byte order mark and all) with the tvg-id of each entry given an
// id in `ids` (by entry; empty: left as it is) set to it: its value replaced where it has one,
// else ` tvg-id="ID"` added after the duration. An id that a quote or a line end would break is
// left out. Every other byte stays as it is.
std::string WithTvgIds(std::string_view text, const std::vector<PlaylistEntry>& entries,
                       const std::vector<std::string>& ids);

// The entries of an M3U text: UTF-8 with or without a byte order mark, lines ended by LF, CR LF
// or a CR alone; every other '#' line, and every stream line, is passed over. False when the
// text has no #EXTM3U or #EXTINF line at all: it is no playlist.
bool ParsePlaylist(std::string_view text, std::vector<PlaylistEntry>& entries);
