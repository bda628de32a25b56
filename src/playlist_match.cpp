/*
 * Links playlist entries to guide channels, which are handled as positions in the vector given to
 * the constructor. The constructor indexes the channels by exact id, loose id and name key, and
 * maps each bigram to the name keys holding it. Match asks the three indexes from strictest to
 * loosest and stops at the first hit. Nearest works from the bigrams instead and ranks channels by
 * likeness of name.
 */
#include "playlist_match.hpp"

#include <algorithm>

#include "name_key.hpp"
#include "xml_text.hpp"

namespace {

// The distinct byte pairs of a key, sorted.
std::vector<uint16_t> Bigrams(std::string_view key) {
  std::vector<uint16_t> pairs;
  for (size_t i = 0; i + 1 < key.size(); ++i) {
    // The unsigned casts keep a byte of 0x80 or more from sign-extending over the other half; "ab"
    // packs to 0x6162.
    pairs.push_back(static_cast<uint16_t>(static_cast<unsigned char>(key[i]) << 8 |
                                          static_cast<unsigned char>(key[i + 1])));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace

std::string LooseId(std::string_view id) {
  std::string text = id.find('&') == std::string_view::npos ? std::string(id) : UnescapeXml(id);
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  text = text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void PlaylistMatcher::Add(Index& index, std::string key, size_t channel) {
  if (key.empty()) return;
  std::vector<size_t>& list = index[std::move(key)];
  // The constructor adds channels in rising order, so a repeat of the same channel can only be the
  // last element.
  if (list.empty() || list.back() != channel) list.push_back(channel);
}

PlaylistMatcher::PlaylistMatcher(const std::vector<GuideChannel>& channels) : channels_(channels) {
  for (size_t c = 0; c < channels.size(); ++c) {
    const GuideChannel& channel = channels[c];
    // The first channel with an id wins: a later one with the same id adds no names or bigrams
    // either, so a list in by_id_ holds one channel.
    if (channel.id.empty() || by_id_.contains(channel.id)) continue;
    by_id_[channel.id].push_back(c);
    Add(by_loose_id_, LooseId(channel.id), c);
    std::vector<std::string> keys{NameKey(IdWithoutCountry(channel.id))};
    for (const std::string& name : channel.names) keys.push_back(NameKey(name));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::string& key : keys) {
      if (key.empty()) continue;
      Add(by_name_, key, c);
      // k is the place this key takes in keys_, key_pairs_ and key_channel_, which must grow
      // together.
      const uint32_t k = static_cast<uint32_t>(keys_.size());
      const std::vector<uint16_t> pairs = Bigrams(key);
      for (uint16_t pair : pairs) by_bigram_[pair].push_back(k);
      key_pairs_.push_back(static_cast<uint32_t>(pairs.size()));
      keys_.push_back(std::move(key));
      key_channel_.push_back(c);
    }
  }
}

EntryMatch PlaylistMatcher::Match(const PlaylistEntry& entry) const {
  EntryMatch match;
  // An ambiguous hit also returns true, so two channels sharing a loose id end the search before
  // the name is tried.
  auto level = [&](const Index& index, const std::string& key, MatchLevel found) {
    const auto hit = key.empty() ? index.end() : index.find(key);
    if (hit == index.end()) return false;
    if (hit->second.size() == 1) {
      match.level = found;
      match.channel = hit->second[0];
    } else {
      match.level = MatchLevel::Ambiguous;
      match.channels = hit->second;
    }
    return true;
  };
  if (!entry.tvg_id.empty()) {
    if (level(by_id_, entry.tvg_id, MatchLevel::Id)) return match;
    if (level(by_loose_id_, LooseId(entry.tvg_id), MatchLevel::IdCase)) return match;
  }
  if (level(by_name_, NameKey(entry.Name()), MatchLevel::Name)) return match;
  return match;
}

std::vector<size_t> PlaylistMatcher::Nearest(const PlaylistEntry& entry, size_t count) const {
  const std::vector<uint16_t> pairs = Bigrams(NameKey(entry.Name()));
  std::unordered_map<uint32_t, uint32_t> shared;  // key: bigrams it shares with the entry
  for (uint16_t pair : pairs) {
    const auto hit = by_bigram_.find(pair);
    if (hit == by_bigram_.end()) continue;
    for (uint32_t k : hit->second) ++shared[k];
  }
  // Dice's coefficient over bigrams, best per channel.
  std::unordered_map<size_t, double> best;
  for (const auto& [k, common] : shared) {
    const size_t total = pairs.size() + key_pairs_[k];
    // The total is at least 2, since k is here only through a shared pair. With 4 and 6 pairs, 3
    // of them common, the score is 6 / 10 = 0.6.
    const double score = 2.0 * common / static_cast<double>(total);
    double& b = best[key_channel_[k]];
    b = std::max(b, score);
  }
  std::vector<std::pair<double, size_t>> ranked;
  // Below this, two names share a letter pair or two by chance.
  constexpr double kLeastLike = 0.3;
  for (const auto& [channel, score] : best) {
    if (score >= kLeastLike) ranked.emplace_back(score, channel);
  }
  // Equal scores go by channel position, so the hash map's order does not show in the result.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<size_t> nearest;
  for (size_t i = 0; i < ranked.size() && i < count; ++i) nearest.push_back(ranked[i].second);
  return nearest;
}
