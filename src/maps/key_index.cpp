/*
 * A hash table with linear probing leads from a key to its entry; adding and finding share one
 * probe, SlotOf. Both ways of adding go through Place, which grows the table first if needed, then
 * finds or makes the entry. Slots name entries by position and entries name their text by offset,
 * so both stay right when the storage moves.
 */
#include "maps/key_index.hpp"

#include <functional>

namespace {

constexpr uint64_t kLowHalf = 0xffffffffu;

// Slots for `keys` keys: at most three quarters of them used. A probe mostly finds the key or
// an empty slot at once, and the table of a large guide's names stays small enough for the
// processor's caches.
size_t TableSize(size_t keys) {
  size_t size = 16;
  while (3 * size < 4 * keys) size *= 2;
  return size;
}

uint64_t HashOf(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

}  // namespace

void KeyIndex::Reserve(size_t keys) {
  entries_.reserve(keys);
  if (TableSize(keys) <= slots_.size()) return;
  slots_.assign(TableSize(keys), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    const std::string_view key =
        std::string_view(text_).substr(entries_[e].offset, entries_[e].length);
    const uint64_t hash = HashOf(key);
    // The entries hold distinct keys, so the first free slot will do without comparing any.
    size_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = (hash & ~kLowHalf) | (e + 1);
  }
}

size_t KeyIndex::SlotOf(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  // Ends because Place keeps a quarter of the slots free; in a full table a missing key would be
  // probed for without end.
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return at;
    if ((slot & ~kLowHalf) != (hash & ~kLowHalf)) continue;
    const Entry& entry = entries_[(slot & kLowHalf) - 1];
    if (std::string_view(text_).substr(entry.offset, entry.length) == key) return at;
  }
}

KeyIndex::Entry& KeyIndex::Place(std::string_view key, bool& added) {
  // With 16 slots, the 13th key asks for room for 16 keys, which takes 32 slots. This must come
  // before the slot is taken by reference, since growing replaces the slots.
  if (4 * (entries_.size() + 1) > 3 * slots_.size()) Reserve(slots_.empty() ? 8 : slots_.size());
  const uint64_t hash = HashOf(key);
  uint64_t& slot = slots_[SlotOf(key, hash)];
  added = slot == 0;
  if (added) {
    entries_.push_back({text_.size(), kNone, static_cast<uint32_t>(key.size()), UINT32_MAX});
    text_.append(key);
    slot = (hash & ~kLowHalf) | entries_.size();
  }
  return entries_[(slot & kLowHalf) - 1];
}

void KeyIndex::Add(std::string_view key, size_t channel) {
  bool added = false;
  Entry& entry = Place(key, added);
  if (added) {
    entry.first = channel;
    return;
  }
  // Adding 5, 5, 7, 7 leaves 5 in `first` and a single 7 in the list.
  if (entry.first == channel) return;
  if (entry.more == UINT32_MAX) {
    entry.more = static_cast<uint32_t>(more_.size());
    more_.emplace_back();
  }
  std::vector<size_t>& more = more_[entry.more];
  if (more.empty() || more.back() != channel) more.push_back(channel);
}

bool KeyIndex::AddFirst(std::string_view key, size_t channel) {
  bool added = false;
  Entry& entry = Place(key, added);
  if (added) entry.first = channel;
  return added;
}

size_t KeyIndex::Find(std::string_view key, std::span<const size_t>* more) const {
  if (more != nullptr) *more = {};
  if (slots_.empty()) return kNone;
  const uint64_t slot = slots_[SlotOf(key, HashOf(key))];
  if (slot == 0) return kNone;
  const Entry& entry = entries_[(slot & kLowHalf) - 1];
  // The span looks into the index's own list, so it holds only until the next Add for this key.
  if (more != nullptr && entry.more != UINT32_MAX) *more = more_[entry.more];
  return entry.first;
}
