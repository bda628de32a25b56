/*
 * Turns a playlist's matches against a guide into map text, kept as one piece per entry and joined
 * in playlist order. MapText resets the state, finds which entries the corrections take, matches
 * the rest, then fills each piece, mostly through LineFor, which records the pairs written and the
 * channel that owns each output id. LateChannel works on what MapText left: it tries the entries
 * still not found against one new channel, under the same pairs and owners, and swaps their
 * pieces. Before MapText has run it finds nothing to do, and another MapText discards what it
 * added.
 */
#include "maps/playlist_fit.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

bool IsFieldByte(char c) {
  return c == '\t' || c == '\r' || c == '\n';
}

// A text for a comment or a display name: on one line, no tabs.
std::string OneLine(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), IsFieldByte, ' ');
  return out;
}

// Tabs and line ends separate a map's fields and lines, so an id holding one would split its line,
// and a '#' in front would turn the line into a comment.
bool UsableId(std::string_view id) {
  return !id.empty() && id[0] != '#' && std::none_of(id.begin(), id.end(), IsFieldByte);
}

std::string Describe(const PlaylistEntry& entry) {
  std::string text = OneLine(entry.Name().empty() ? "(no name)" : entry.Name());
  if (!entry.tvg_id.empty()) text += " (tvg-id " + OneLine(entry.tvg_id) + ")";
  return text;
}

std::string ChannelList(const std::vector<GuideChannel>& channels,
                        const std::vector<size_t>& list) {
  std::string text;
  for (size_t i = 0; i < list.size() && i < 10; ++i) {
    const GuideChannel& c = channels[list[i]];
    text += (i == 0 ? "" : ", ") + OneLine(c.id);
    if (!c.names.empty()) text += " (" + OneLine(c.names[0]) + ")";
  }
  if (list.size() > 10) text += ", and " + std::to_string(list.size() - 10) + " more";
  return text;
}

}  // namespace

void PlaylistFit::Count(size_t entry, MatchLevel level) {
  switch (level) {
    case MatchLevel::Id:
      ++counts_.by_id;
      entry_fits_[entry] = EntryFit::ById;
      break;
    case MatchLevel::IdCase:
      ++counts_.by_case;
      entry_fits_[entry] = EntryFit::ByCase;
      break;
    case MatchLevel::Name:
      ++counts_.by_name;
      entry_fits_[entry] = EntryFit::ByName;
      break;
    case MatchLevel::Ambiguous:
    case MatchLevel::NotFound:
      break;
  }
}

// Empty means no line can be written; a lone line end means the pair is there already and the
// entry still counts as matched. Callers must tell the two apart. With "x" owned by channel "a",
// an entry that would map "b" to "x" gets the empty result.
std::string PlaylistFit::LineFor(const PlaylistEntry& entry, const std::string& id) {
  const bool keeps_id = entry.tvg_id.empty();
  const std::string& new_id = keeps_id ? id : entry.tvg_id;
  if (!UsableId(id) || !UsableId(new_id)) return {};
  // One output id stands for one channel.
  if (const auto owner = owners_.try_emplace(new_id, id).first; owner->second != id) return {};
  // The key holds only the two ids, so of several entries with the same pair the first one's name
  // and shift are written.
  std::string pair = id + '\t' + new_id;
  if (!pairs_.insert(pair).second) return "\n";  // written already: nothing more to say
  // Players match an entry without tvg-id by its name: the channel is given that name.
  const std::string name = keeps_id ? OneLine(entry.Name()) : "";
  // A player that ignores tvg-shift gets the times moved in the guide itself.
  std::string shift;
  if (int minutes = 0; !entry.tvg_shift.empty()) {
    if (!ParseTvgShift(entry.tvg_shift, minutes)) {
      ++counts_.bad_shifts;
    } else if (minutes != 0) {
      // The sign is kept apart because -30 / 60 is 0 and would lose it: -30 gives "-0:30", 65
      // gives "+1:05", 120 gives "+2".
      const int size = minutes < 0 ? -minutes : minutes;
      shift = (minutes < 0 ? "-" : "+") + std::to_string(size / 60);
      if (size % 60 != 0) shift += (size % 60 < 10 ? ":0" : ":") + std::to_string(size % 60);
    }
  }
  // The shift is the fourth field, so an empty name still gets its tab before it.
  if (!name.empty() || !shift.empty()) pair += '\t' + name;
  if (!shift.empty()) pair += '\t' + shift;
  return pair + '\n';
}

std::string PlaylistFit::MapText(const std::vector<GuideChannel>& channels, bool explain) {
  counts_ = FitCounts{};
  counts_.entries = entries_.size();
  entry_fits_.assign(entries_.size(), EntryFit::Missing);
  matched_ids_.assign(entries_.size(), std::string());
  not_found_.clear();
  pairs_.clear();
  owners_.clear();
  PlaylistMatcher matcher(channels);
  // The corrections' lines by their new ids, for the old ids the guide has.
  std::unordered_set<std::string_view> guide_ids;
  for (const GuideChannel& c : channels) guide_ids.insert(c.id);
  std::unordered_map<std::string_view, std::vector<size_t>> corrected;
  if (corrections_ != nullptr) {
    for (size_t m = 0; m < corrections_->size(); ++m) {
      // A correction whose old id the guide lacks is passed over, and its entry goes through
      // ordinary matching.
      if (guide_ids.contains(corrections_->OldId(m))) {
        corrected[corrections_->RawNewId(m)].push_back(m);
      }
    }
  }

  // Every entry's match first: an id that entries give to different channels is no match for
  // any of them, or the output would hold two channels of one id.
  std::vector<EntryMatch> matches(entries_.size());
  std::unordered_map<std::string_view, std::vector<size_t>> channels_of;  // by output id
  for (size_t e = 0; e < entries_.size(); ++e) {
    const PlaylistEntry& entry = entries_[e];
    if (!entry.tvg_id.empty() && corrected.contains(entry.tvg_id)) continue;
    matches[e] = matcher.Match(entry);
    if (matches[e].channel == SIZE_MAX) continue;
    // Both branches are strings that outlive channels_of, whose keys are only views of them.
    const std::string& id = entry.tvg_id.empty() ? channels[matches[e].channel].id : entry.tvg_id;
    std::vector<size_t>& list = channels_of[id];
    // Entries that agree are no conflict: two with id "x" on channel 4 leave {4}; a third on
    // channel 7 makes {4, 7}, and all three become ambiguous.
    if (std::find(list.begin(), list.end(), matches[e].channel) == list.end()) {
      list.push_back(matches[e].channel);
    }
  }
  for (size_t e = 0; e < entries_.size(); ++e) {
    EntryMatch& match = matches[e];
    if (match.channel == SIZE_MAX) continue;
    const std::string& id =
        entries_[e].tvg_id.empty() ? channels[match.channel].id : entries_[e].tvg_id;
    const std::vector<size_t>& list = channels_of[id];
    if (list.size() < 2) continue;
    match.level = MatchLevel::Ambiguous;
    match.channel = SIZE_MAX;
    // Copied, not moved, as the other entries with this id need the same list.
    match.channels = list;
  }

  pieces_.assign(entries_.size(), std::string());
  std::unordered_set<size_t> corrections_written;
  for (size_t e = 0; e < entries_.size(); ++e) {
    const PlaylistEntry& entry = entries_[e];
    std::string& text = pieces_[e];
    const auto fixed = entry.tvg_id.empty() ? corrected.end() : corrected.find(entry.tvg_id);
    if (fixed != corrected.end()) {
      ++counts_.by_map;
      entry_fits_[e] = EntryFit::ByMap;
      matched_ids_[e] = corrections_->OldId(fixed->second.front());
      for (size_t m : fixed->second) {
        // Entries sharing a tvg-id share its corrections; the first writes them, the others are
        // only counted.
        if (!corrections_written.insert(m).second) continue;
        // A line that says what an entry before it made is written once.
        std::string pair =
            std::string(corrections_->OldId(m)) + '\t' + std::string(corrections_->RawNewId(m));
        // Claims the output id if it is still free, so that LineFor later refuses it to a
        // different channel.
        owners_.try_emplace(std::string(corrections_->RawNewId(m)),
                            std::string(corrections_->OldId(m)));
        if (!pairs_.insert(std::move(pair)).second) continue;
        text += std::string(corrections_->Line(m)) + '\n';
      }
      continue;
    }
    const EntryMatch& match = matches[e];
    std::string line;
    // A match that LineFor refuses falls through to the missing entries, where LateChannel can try
    // it again.
    if (match.channel != SIZE_MAX) line = LineFor(entry, channels[match.channel].id);
    if (!line.empty()) {
      Count(e, match.level);
      matched_ids_[e] = channels[match.channel].id;
      if (line != "\n") text += line;
      continue;
    }
    // Ambiguous entries stay out of not_found_, so a late channel never takes them.
    if (match.level == MatchLevel::Ambiguous) {
      counts_.ambiguous.push_back(entry.Name());
      entry_fits_[e] = EntryFit::Ambiguous;
      if (explain) {
        text +=
            "# ambiguous: " + Describe(entry) + ": " + ChannelList(channels, match.channels) + '\n';
      }
      continue;
    }
    counts_.missing.push_back(entry.Name());
    not_found_.push_back(e);
    if (explain) {
      text += "# not in the guide: " + Describe(entry);
      // Asked only when explaining, since the first call builds the bigram index.
      const std::vector<size_t> nearest = matcher.Nearest(entry, 3);
      if (!nearest.empty()) text += "; nearest: " + ChannelList(channels, nearest);
      text += '\n';
    }
  }
  return Text();
}

std::string PlaylistFit::Text() const {
  std::string text =
      "# The map that fits the guide to the playlist: OLD ID, tab, NEW ID, then perhaps a tab\n"
      "# and a display name. Lines that begin with '#' are comments.\n";
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

std::string PlaylistFit::LateChannel(const std::string& id) {
  // Without display names, the channel can match only by its id, in the forms the matcher
  // compares.
  const std::vector<GuideChannel> alone{{id, {}}};
  PlaylistMatcher matcher(alone);
  std::string lines;
  std::vector<size_t> still;
  for (size_t e : not_found_) {
    const EntryMatch match = matcher.Match(entries_[e]);
    const std::string line = match.channel == SIZE_MAX ? "" : LineFor(entries_[e], id);
    if (line.empty()) {
      still.push_back(e);
      continue;
    }
    Count(e, match.level);
    matched_ids_[e] = id;
    // The list holds names, not indices: one equal name goes, and another missing entry of that
    // name keeps its own.
    const auto listed =
        std::find(counts_.missing.begin(), counts_.missing.end(), entries_[e].Name());
    if (listed != counts_.missing.end()) counts_.missing.erase(listed);
    // Its comment gives way to its line.
    pieces_[e] = line == "\n" ? "" : line;
    if (line != "\n") lines += line;
  }
  // Replaced only now, because the loop above walks the old list.
  not_found_ = std::move(still);
  return lines;
}
