/*
 * One pass in playlist order fills the empty places of `output_ids`, with one set holding the ids
 * present at the start and another those that already have a placeholder.
 */
#include "maps/fill_entries.hpp"

#include <unordered_set>

std::vector<Placeholder> FillEntries(const std::vector<PlaylistEntry>& entries,
                                     std::vector<std::string>& output_ids) {
  std::unordered_set<std::string> taken;
  for (const std::string& id : output_ids) {
    if (!id.empty()) taken.insert(id);
  }
  std::unordered_set<std::string> filled;
  std::vector<Placeholder> placeholders;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!output_ids[e].empty()) continue;
    const PlaylistEntry& entry = entries[e];
    const std::string& id = entry.tvg_id.empty() ? entry.Name() : entry.tvg_id;
    if (id.empty() || taken.count(id) > 0) continue;
    // Set before the duplicate check, so two entries that come to one id both get it.
    output_ids[e] = id;
    if (!filled.insert(id).second) continue;  // an entry before it made its channel
    placeholders.push_back({id, entry.Name().empty() ? id : entry.Name(), entry.tvg_logo});
  }
  return placeholders;
}
