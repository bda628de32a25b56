/*
 * Finds the guide channel for a playlist entry through three indexes filled once by the
 * constructor: exact ids, loosened ids and name keys. Match asks them in that order and stops at
 * the first that knows the entry, even if several channels share the key. Nearest serves entries
 * without a match: it scores the same name keys by shared byte pairs, using a second index built
 * on demand. Channels are known throughout by their position in the constructor's list.
 */
#include "maps/playlist_match.hpp"

#include <algorithm>

#include "maps/name_key.hpp"
#include "xmltv/xml_text.hpp"

namespace {

// The distinct byte pairs of a key, sorted.
std::vector<uint16_t> Bigrams(std::string_view key) {
  std::vector<uint16_t> pairs;
  for (size_t i = 0; i + 1 < key.size(); ++i) {
    // The casts keep bytes above 127 from being sign-extended into the high half. "abab" yields
    // "ab", "ba", "ab", of which two remain below.
    pairs.push_back(static_cast<uint16_t>(static_cast<unsigned char>(key[i]) << 8 |
                                          static_cast<unsigned char>(key[i + 1])));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace

// Trimming comes after the references are read back. " ARD.de" becomes "ard.de"; blanks alone
// become empty, which Match takes as no key.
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

PlaylistMatcher::PlaylistMatcher(const std::vector<GuideChannel>& channels)
    : channel_count_(channels.size()) {
  ids_.reserve(channels.size());
  for (const GuideChannel& c : channels) ids_.push_back(c.id);
  by_id_.Reserve(channels.size());
  by_loose_id_.Reserve(channels.size());
  by_name_.Reserve(channels.size() * 2);
  std::vector<std::string> keys;
  for (size_t c = 0; c < channels.size(); ++c) {
    const GuideChannel& channel = channels[c];
    // A channel passed over here adds no names either, but ids_ still holds its id, so positions
    // stay aligned.
    if (channel.id.empty() || !by_id_.AddFirst(channel.id, c)) continue;
    if (const std::string loose = LooseId(channel.id); !loose.empty()) by_loose_id_.Add(loose, c);
    keys.assign(1, NameKey(IdWithoutCountry(channel.id)));
    for (const std::string& name : channel.names) keys.push_back(NameKey(name));
    // Without this, a channel whose id and display name give the same key would be listed twice
    // and look ambiguous with itself.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::string& key : keys) {
      if (key.empty()) continue;
      by_name_.Add(key, c);
      keys_.push_back(std::move(key));
      key_channel_.push_back(c);
    }
  }
}

EntryMatch PlaylistMatcher::Match(const PlaylistEntry& entry) const {
  EntryMatch match;
  // True means the level settled the matter, by one channel or as Ambiguous; false lets the next
  // level try.
  auto level = [&](const KeyIndex& index, const std::string& key, MatchLevel found) {
    std::span<const size_t> more;
    const size_t first = key.empty() ? KeyIndex::kNone : index.Find(key, &more);
    if (first == KeyIndex::kNone) return false;
    if (more.empty()) {
      match.level = found;
      match.channel = first;
    } else {
      match.level = MatchLevel::Ambiguous;
      match.channels.assign(1, first);
      match.channels.insert(match.channels.end(), more.begin(), more.end());
    }
    return true;
  };
  if (!entry.tvg_id.empty()) {
    if (level(by_id_, entry.tvg_id, MatchLevel::Id)) return match;
    if (level(by_loose_id_, LooseId(entry.tvg_id), MatchLevel::IdCase)) return match;
  }
  level(by_name_, NameKey(entry.Name()), MatchLevel::Name);
  if (match.level == MatchLevel::Ambiguous) {
    // A country the entry names settles it when one candidate's id is of that country.
    std::string country = CountryTag(entry.Name());
    if (country.empty()) country = CountryTag(entry.group_title);
    if (!country.empty()) {
      size_t found = SIZE_MAX, count = 0;
      for (size_t c : match.channels) {
        const std::string& id = ids_[c];
        // The id needs something before the dot, so ".de" alone fails; the last two letters of
        // "ARD.DE" are compared as "de".
        if (id.size() > 3 && id[id.size() - 3] == '.' &&
            LooseId(id.substr(id.size() - 2)) == country) {
          found = c;
          ++count;
        }
      }
      if (count == 1) {
        match.level = MatchLevel::Name;
        match.channel = found;
        match.channels.clear();
      }
    }
  }
  return match;
}

std::vector<size_t> PlaylistMatcher::Nearest(const PlaylistEntry& entry, size_t count) {
  // The sizes differ until the index is built, as key_pairs_ gets one count per key, even for a
  // key too short to have pairs.
  if (key_pairs_.size() != keys_.size()) {
    for (uint32_t k = 0; k < keys_.size(); ++k) {
      const std::vector<uint16_t> pairs = Bigrams(keys_[k]);
      for (uint16_t pair : pairs) by_bigram_[pair].push_back(k);
      key_pairs_.push_back(static_cast<uint32_t>(pairs.size()));
    }
  }
  const std::vector<uint16_t> pairs = Bigrams(NameKey(entry.Name()));
  // How many bigrams each key shares with the entry, for the keys that share any.
  std::vector<uint32_t> shared(keys_.size(), 0);
  std::vector<uint32_t> touched;
  for (uint16_t pair : pairs) {
    const auto hit = by_bigram_.find(pair);
    if (hit == by_bigram_.end()) continue;
    for (uint32_t k : hit->second) {
      if (shared[k]++ == 0) touched.push_back(k);
    }
  }
  // Dice's coefficient over bigrams, best per channel; below kLeastLike, two names share a
  // letter pair or two by chance.
  constexpr double kLeastLike = 0.3;
  std::vector<double> best(channel_count_, 0.0);
  std::vector<size_t> liked;
  for (uint32_t k : touched) {
    // A name with 5 pairs and a key with 2, sharing both, score 4 / 7, about 0.57. The divisor is
    // never zero, as a touched key shares at least one pair.
    const double score = 2.0 * shared[k] / static_cast<double>(pairs.size() + key_pairs_[k]);
    if (score < kLeastLike) continue;
    double& b = best[key_channel_[k]];
    // Zero marks a channel not yet listed, which works because kept scores are at least
    // kLeastLike.
    if (b == 0.0) liked.push_back(key_channel_[k]);
    b = std::max(b, score);
  }
  std::sort(liked.begin(), liked.end(),
            [&](size_t a, size_t b) { return best[a] != best[b] ? best[a] > best[b] : a < b; });
  if (liked.size() > count) liked.resize(count);
  return liked;
}
