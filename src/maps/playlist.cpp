/*
 * Reads playlist lines into entries and writes the text back with new channel ids. ParsePlaylist
 * cuts the text into lines and hands what follows `#EXTINF:` to ParseInfo, which records, beside
 * the values, where the duration ends and the tvg-id value stands as byte offsets into the whole
 * text. WithTvgIds splices ids in at those offsets and copies the other bytes unchanged, so it
 * needs the very text that was parsed and the entries in their parsed order. ParseTvgShift stands
 * apart and turns hours into minutes.
 */
#include "maps/playlist.hpp"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// `#EXTINF:DURATION KEY="VALUE" KEY=VALUE ...,TITLE` after the colon. A comma inside a quoted
// value is the value's; an unquoted value ends at a blank or the comma.
// `at` is where `info` stands in the text parsed.
PlaylistEntry ParseInfo(std::string_view info, size_t line, size_t at) {
  PlaylistEntry entry;
  entry.line = line;
  size_t p = 0;
  while (p < info.size() && !IsBlank(info[p]) && info[p] != ',') ++p;  // the duration
  entry.duration_end = at + p;
  for (;;) {
    while (p < info.size() && IsBlank(info[p])) ++p;
    if (p >= info.size()) return entry;  // no title
    if (info[p] == ',') break;
    const size_t key_begin = p;
    while (p < info.size() && info[p] != '=' && info[p] != ',' && !IsBlank(info[p])) ++p;
    const std::string_view key = info.substr(key_begin, p - key_begin);
    // Blanks may stand around the '='.
    size_t equals = p;
    while (equals < info.size() && IsBlank(info[equals])) ++equals;
    // `p` stays at the end of the word, so the loop goes on with what follows, be it another key
    // or the comma.
    if (equals >= info.size() || info[equals] != '=') continue;  // a word without a value
    p = equals + 1;
    while (p < info.size() && IsBlank(info[p])) ++p;
    std::string_view value;
    if (p < info.size() && (info[p] == '"' || info[p] == '\'')) {
      const char quote = info[p];
      const size_t close = info.find(quote, p + 1);
      // Without a closing quote the value runs to the end of the line, and the entry gets no
      // title.
      const size_t end = close == std::string_view::npos ? info.size() : close;
      value = info.substr(p + 1, end - p - 1);
      p = close == std::string_view::npos ? end : end + 1;
    } else {
      const size_t begin = p;
      while (p < info.size() && !IsBlank(info[p]) && info[p] != ',') ++p;
      value = info.substr(begin, p - begin);
    }
    if (SameLetters(key, "tvg-id")) {
      entry.tvg_id = value;
      // An empty quoted value still gets its place, with both offsets equal, so an id can be
      // written into it. When the key is repeated, the last one counts.
      entry.id_begin = at + static_cast<size_t>(value.data() - info.data());
      entry.id_end = entry.id_begin + value.size();
    }
    if (SameLetters(key, "tvg-name")) entry.tvg_name = value;
    if (SameLetters(key, "group-title")) entry.group_title = value;
    if (SameLetters(key, "tvg-shift")) entry.tvg_shift = value;
    if (SameLetters(key, "tvg-logo")) entry.tvg_logo = value;
  }
  std::string_view title = info.substr(p + 1);
  while (!title.empty() && IsBlank(title.front())) title.remove_prefix(1);
  while (!title.empty() && IsBlank(title.back())) title.remove_suffix(1);
  entry.title = title;
  return entry;
}

}  // namespace

// "-1.5" gives hours 1, fraction 5 and scale 10, so 60 + 300 / 10 = 90 and the result is -90.
// "0.33" is refused, since 33 * 60 = 1980 does not divide by 100. `minutes` is left alone on
// failure.
bool ParseTvgShift(std::string_view text, int& minutes) {
  size_t p = 0;
  const bool negative = p < text.size() && text[p] == '-';
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  // Whole hours, then perhaps a fraction: in exact tenths, hundredths... of an hour.
  long hours = 0, fraction = 0, scale = 1;
  const size_t first = p;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    hours = hours * 10 + (text[p] - '0');
    // Checked at each digit, so a long run of digits can't overflow.
    if (hours > 48) return false;
  }
  bool digits = p > first;
  if (p < text.size() && text[p] == '.') {
    for (++p; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
      // Lets at most six decimals through, which keeps `fraction * 60` within a 32-bit long.
      if (scale > 100000) return false;
      fraction = fraction * 10 + (text[p] - '0');
      scale *= 10;
      digits = true;
    }
  }
  if (!digits || p != text.size() || (fraction * 60) % scale != 0) return false;
  const long total = hours * 60 + fraction * 60 / scale;
  if (total > 48 * 60) return false;
  minutes = static_cast<int>(negative ? -total : total);
  return true;
}

std::string WithTvgIds(std::string_view text, const std::vector<PlaylistEntry>& entries,
                       const std::vector<std::string>& ids) {
  std::string out;
  size_t copied = 0;
  for (size_t e = 0; e < entries.size() && e < ids.size(); ++e) {
    const std::string& id = ids[e];
    const PlaylistEntry& entry = entries[e];
    // An id that would break the quoting or the line is not written. `copied` stays where it was,
    // so the next append takes this entry's text along as it stands.
    if (id.empty() || id.find_first_of("\"\r\n") != std::string::npos) continue;
    // 0 means no tvg-id was read: a value that was read stands after `#EXTINF:`, so its end is
    // never 0.
    if (entry.id_end != 0) {
      // An unquoted value ends at a blank or a comma, which the new one must not hold.
      const bool quoted = entry.id_begin > 0 &&
                          (text[entry.id_begin - 1] == '"' || text[entry.id_begin - 1] == '\'');
      if (!quoted && id.find_first_of(" \t,") != std::string::npos) continue;
      if (quoted && id.find(text[entry.id_begin - 1]) != std::string::npos) continue;
      out.append(text.substr(copied, entry.id_begin - copied));
      out += id;
      copied = entry.id_end;
    } else {
      out.append(text.substr(copied, entry.duration_end - copied));
      // With the id "x", `-1,News` becomes `-1 tvg-id="x",News`.
      out += " tvg-id=\"" + id + "\"";
      copied = entry.duration_end;
    }
  }
  out.append(text.substr(copied));
  return out;
}

bool ParsePlaylist(std::string_view text, std::vector<PlaylistEntry>& entries) {
  entries.clear();
  // Taken before the byte-order mark is dropped, so the offsets count its three bytes and fit the
  // caller's text.
  const char* const start = text.data();
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  bool is_playlist = false;
  size_t number = 0;
  while (!text.empty()) {
    // A line ends at LF, CR LF or a CR alone.
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
    ++number;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    // Either mark, on any line, makes the text a playlist; the header need not come first.
    if (SameLetters(line.substr(0, 7), "#EXTM3U")) is_playlist = true;
    if (SameLetters(line.substr(0, 8), "#EXTINF:")) {
      is_playlist = true;
      entries.push_back(
          ParseInfo(line.substr(8), number, static_cast<size_t>(line.data() + 8 - start)));
    }
  }
  return is_playlist;
}
