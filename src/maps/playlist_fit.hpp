// The map that fits a guide to a playlist, made from the playlist's matches (playlist_match.hpp)
// and perhaps a map of the user's corrections, as the text of a map file (channel_map.hpp):
// for each matched entry in playlist order, its channel's id, then the entry's tvg-id (or, for
// an entry without one, the channel's own id and the entry's name as display name). Entries
// that match one channel with different tvg-ids clone it; the same pair twice is written once
// (a correction included). Entries that give one id to different channels are ambiguous: none
// of them is applied, as the output would hold two channels of that id.
// With `explain`, a comment line stands for each entry that was ambiguous (its candidates) or
// not found (the nearest channels): for the user to read, never applied.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "maps/channel_map.hpp"
#include "maps/playlist.hpp"
#include "maps/playlist_match.hpp"

struct FitCounts {
  size_t entries = 0;
  size_t by_map = 0, by_id = 0, by_case = 0, by_name = 0;
  std::vector<std::string> ambiguous, missing;  // the entries' names, in playlist order
  size_t bad_shifts = 0;  // matched entries whose tvg-shift is no number of hours within 48
  size_t Matched() const { return by_map + by_id + by_case + by_name; }
};

class PlaylistFit {
 public:
  // `corrections` (may be null): a map whose lines are taken as they stand for the entries
  // whose tvg-id they give as new id, when their old id is in the guide.
  PlaylistFit(const std::vector<PlaylistEntry>& entries, const ChannelMap* corrections)
      : entries_(entries), corrections_(corrections) {}

  // Matches every entry to the channel section; the map's text, comments included when
  // `explain`.
  std::string MapText(const std::vector<GuideChannel>& channels, bool explain);

  // A channel met after the programmes began, matched on its own against the entries not
  // found so far: the map lines it takes (none: empty). Those entries then count as matched,
  // and their lines take the place of their comments in Text.
  std::string LateChannel(const std::string& id);

  // The map's text as it stands: what MapText made, with what late channels took since.
  std::string Text() const;

  const FitCounts& counts() const { return counts_; }

  // How each entry fared, by index: for a fit against several guides, which tells each entry
  // once, by the first guide that matched it.
  enum class EntryFit : uint8_t { ByMap, ById, ByCase, ByName, Ambiguous, Missing };
  const std::vector<EntryFit>& entry_fits() const { return entry_fits_; }
  // The guide's id of the channel each entry matched, by index (empty: none); for an entry the
  // user's corrections took, the first of their lines' old ids.
  const std::vector<std::string>& matched_ids() const { return matched_ids_; }

 private:
  // The line for an entry matched to a channel with that id; empty when a map cannot say it.
  std::string LineFor(const PlaylistEntry& entry, const std::string& id);
  void Count(size_t entry, MatchLevel level);

  const std::vector<PlaylistEntry>& entries_;
  const ChannelMap* corrections_;
  FitCounts counts_;
  std::vector<EntryFit> entry_fits_;
  std::vector<std::string> matched_ids_;
  std::vector<size_t> not_found_;                        // entries, by index
  std::vector<std::string> pieces_;                      // by entry: its lines, or its comment
  std::unordered_set<std::string> pairs_;                // "OLD\tNEW" of every line written
  std::unordered_map<std::string, std::string> owners_;  // output id -> the channel it names
};
