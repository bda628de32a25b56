// Keys (ids, name keys) to the channels they name, for the playlist's match: a table of open
// addressing over one list of entries whose keys' bytes lie in one text, so that indexing the
// tens of thousands of keys of a large guide costs no allocation a key, and a key added goes to
// the ends of the list and the text, where the memory is at hand. Most keys name one channel;
// the few that name more keep the others in a list of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class KeyIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  void Reserve(size_t keys);
  // Adds `channel` to the channels `key` names, unless it is the one added last for that key.
  void Add(std::string_view key, size_t channel);
  // Adds the key naming `channel` alone, unless the key is already there: false then.
  bool AddFirst(std::string_view key, size_t channel);

  // The first channel the key names, or kNone (and the rest, in the order added, into `more`).
  size_t Find(std::string_view key, std::span<const size_t>* more = nullptr) const;

 private:
  struct Entry {
    size_t offset = 0;           // the key's bytes in text_
    size_t first = kNone;        // the first channel it names
    uint32_t length = 0;         // a key is a value of a guide's tag or a playlist's line
    uint32_t more = UINT32_MAX;  // the index of its other channels in more_
  };
  // The slot of `key`: its own, or the empty one where it would go.
  size_t SlotOf(std::string_view key, uint64_t hash) const;
  // The entry of `key`, added with no channel when it was not there.
  Entry& Place(std::string_view key, bool& added);

  // A power of two of them, at most three quarters used; each 0 (empty) or the high half of its
  // key's hash over the index of its entry plus one.
  std::vector<uint64_t> slots_;
  std::vector<Entry> entries_;
  std::string text_;
  std::vector<std::vector<size_t>> more_;
};
