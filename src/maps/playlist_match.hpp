// Which guide channel each playlist entry stands for, strongest evidence first; a level applies
// only when exactly one channel meets it, so a guess is never taken for a match:
//   Id      the entry's tvg-id is a channel's id;
//   IdCase  the same, ignoring ASCII letter case and blanks around them, references read back;
//   Name    the entry's tvg-name (else its title) has the key (name_key.hpp) of one of a
//           channel's display names, or of its id without a country suffix; where several
//           channels have it and the entry's group tag or group-title names a country ("DE"),
//           the one of them whose id ends in that country's suffix (".de").
// More than one channel at a level: the entry is Ambiguous, with them as candidates. None at
// any level: NotFound, with the nearest channels by a similarity of keys, for the user to look
// at. Pure functions over the guide's channel section; nothing here reads a file.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "maps/key_index.hpp"
#include "maps/playlist.hpp"

struct GuideChannel {
  std::string id;                  // unescaped
  std::vector<std::string> names;  // display names, unescaped, in order
};

enum class MatchLevel { Id, IdCase, Name, Ambiguous, NotFound };

struct EntryMatch {
  MatchLevel level = MatchLevel::NotFound;
  size_t channel = SIZE_MAX;     // Id, IdCase, Name: the channel, by its index
  std::vector<size_t> channels;  // Ambiguous: the candidates
};

class PlaylistMatcher {
 public:
  // Indexes the channels, which matches name by their index. Channels with the same id are one
  // channel, the first.
  explicit PlaylistMatcher(const std::vector<GuideChannel>& channels);

  EntryMatch Match(const PlaylistEntry& entry) const;
  // Up to `count` channels whose keys are most like the entry's name (bigrams shared), best
  // first; none that share too little with it.
  // The index of bigrams is made at the first call.
  std::vector<size_t> Nearest(const PlaylistEntry& entry, size_t count);

 private:
  KeyIndex by_id_, by_loose_id_, by_name_;
  std::vector<std::string> ids_;  // by channel
  size_t channel_count_ = 0;
  // For Nearest: each name key once, with its channel; the bigrams of each, and which keys
  // hold a bigram.
  std::vector<std::string> keys_;
  std::vector<size_t> key_channel_;
  std::vector<uint32_t> key_pairs_;
  std::unordered_map<uint16_t, std::vector<uint32_t>> by_bigram_;
};

// The id as level IdCase compares it: references read back, blanks around it trimmed, ASCII
// letters lowered.
std::string LooseId(std::string_view id);
