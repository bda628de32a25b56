#include "maps/fill_entries.hpp"

#include <unordered_map>
#include <unordered_set>

namespace {

// An id that XMLTV's validators take, made from an entry's name: its ASCII letters (lower-cased)
// and digits, every other run of bytes a '-', then ".placeholder": "Local TV" gives
// "local-tv.placeholder".
std::string IdOfName(const std::string& name) {
  std::string id;
  for (const char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += c;
    } else if (c >= 'A' && c <= 'Z') {
      id += static_cast<char>(c - 'A' + 'a');
    } else if (!id.empty() && id.back() != '-') {
      id += '-';
    }
  }
  if (!id.empty() && id.back() == '-') id.pop_back();
  return (id.empty() ? std::string("channel") : id) + ".placeholder";
}

}  // namespace

std::vector<Placeholder> FillEntries(const std::vector<PlaylistEntry>& entries,
                                     std::vector<std::string>& output_ids) {
  std::unordered_set<std::string> taken;
  for (const std::string& id : output_ids) {
    if (!id.empty()) taken.insert(id);
  }
  std::unordered_set<std::string> filled;
  // Ids made from names, by name: two names that make one id get one each.
  std::unordered_map<std::string, std::string> made;
  std::unordered_set<std::string> made_ids;
  std::vector<Placeholder> placeholders;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!output_ids[e].empty()) continue;
    const PlaylistEntry& entry = entries[e];
    std::string id = entry.tvg_id;
    if (id.empty() && !entry.Name().empty()) {
      auto [at, fresh] = made.try_emplace(entry.Name());
      if (fresh) {
        const std::string base = IdOfName(entry.Name());
        at->second = base;
        for (int n = 2; made_ids.count(at->second) > 0 || taken.count(at->second) > 0; ++n) {
          at->second = base.substr(0, base.size() - 12) + "-" + std::to_string(n) + ".placeholder";
        }
        made_ids.insert(at->second);
      }
      id = at->second;
    }
    if (id.empty() || taken.count(id) > 0) continue;
    output_ids[e] = id;
    if (!filled.insert(id).second) continue;  // an entry before it made its channel
    placeholders.push_back({id, entry.Name().empty() ? id : entry.Name(), entry.tvg_logo});
  }
  return placeholders;
}
